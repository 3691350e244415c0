/*
 * Holds the text rules for notes: tidying tags, building a note's web link and deciding which
 * links may be opened. The functions are independent of each other and keep no state.
 */
#include "src/im/notes/note_rules.h"

#include "src/i18n/i18n.h"
#include "src/util/share_link.h"

#include <QSet>
#include <QUrl>

namespace kesh::notes {

QStringList cleanNoteTags(const QStringList& tags)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& raw : tags) {
        QString tag = raw.trimmed();
        qsizetype hashes = 0;
        while (hashes < tag.size() && (tag[hashes] == u'#' || tag[hashes] == u'＃'))
            ++hashes;
        tag = tag.mid(hashes).trimmed();
        if (tag.isEmpty())
            continue;
        // Counting code points rather than QChars keeps the cut from splitting a surrogate pair.
        // The cut can leave a space at the end, hence the second trim.
        const QList<uint> points = tag.toUcs4();
        if (points.size() > 20)
            tag = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 20).trimmed();
        // The key is made from the shortened tag, so two long tags that share their first 20 code
        // points count as one. The first spelling is kept: "Work", "#work" gives "Work".
        const QString key = tag.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(tag);
        if (out.size() == 10)
            break;
    }
    return out;
}

QString noteLink(const QString& noteID)
{
    return shareWebOrigin() + QStringLiteral("/note/") + noteID;
}

LinkCheck checkNoteLink(const QString& link)
{
    const QString text = link.trimmed();
    // The application's own links are tried first, since they need not pass the http and https
    // test below.
    if (parseScanned(text).has_value())
        return {true, {}};
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return {true, {}};
    return {false, t(QStringLiteral("notes.linkRefused"))};
}

} // namespace kesh::notes
