#include "tests/ui_notes/notes_gallery.h"

#include "src/ui/notes/editor/note_text_edit.h"

#include <QJsonObject>

namespace kesh::test {

using kesh::delta::Delta;

void notesGallery(Brightness, const std::function<void(QWidget*, const QString&)>& save)
{
    Delta doc;
    doc.insert("Trip to the coast").insert("\n", {{"header", 1}})
        .insert("Plans for the weekend, ").insert("bold", {{"bold", true}}).insert(", ")
        .insert("italic", {{"italic", true}}).insert(", ").insert("struck", {{"strike", true}}).insert(" and ")
        .insert("code", {{"code", true}}).insert(".\n")
        .insert("Packing").insert("\n", {{"header", 2}})
        .insert("Sun cream").insert("\n", {{"list", "checked"}})
        .insert("Towels").insert("\n", {{"list", "unchecked"}})
        .insert("Leave at eight").insert("\n", {{"list", "ordered"}})
        .insert("Fill the tank").insert("\n", {{"list", "ordered"}})
        .insert("Bring snacks ").insert("今天", {{"color", "#D32F2F"}}).insert(" 😀").insert("\n", {{"list", "bullet"}})
        .insert("The sea is the sea.").insert("\n", {{"blockquote", true}})
        .insert(QJsonObject{{"divider", true}}).insert("\n")
        .insert("map: ").insert("the route", {{"link", "https://maps.example/route"}}).insert("\n")
        .insert(QJsonObject{{"image", "https://example/photo.jpg"}}).insert("\n")
        .insert("let x = 1;").insert("\n", {{"code-block", true}});

    kesh::ui::notes::NoteTextEdit edit;
    edit.resize(420, 640);
    edit.setModel(doc);
    edit.show();
    save(&edit, QStringLiteral("note-editor"));
    edit.setSelectionRange(24, 10);
    save(&edit, QStringLiteral("note-editor-selection"));
}

} // namespace kesh::test
