// The routing of upload progress to the upload that asked for it.
#include "src/notes/note_upload.h"

#include <gtest/gtest.h>

using kesh::notes::NoteUploadRoutes;

TEST(NoteUploadRoutes, EachUploadHearsOnlyItsOwnProgress)
{
    NoteUploadRoutes routes;
    QList<double> first, second;
    routes.add(QStringLiteral("note-1"), [&](double f) { first << f; });
    routes.add(QStringLiteral("note-2"), [&](double f) { second << f; });
    routes.add(QStringLiteral("note-3"), {}); // no callback: nothing registered
    EXPECT_FALSE(routes.routes(QStringLiteral("note-3")));

    // The loop passes 0 for the argument between these two sizes, so the expected fractions can
    // come from storageSize over fileSize alone.
    struct Event {
        const char* id;
        qint64 fileSize;
        qint64 storageSize;
    };
    const Event events[] = {
        {"note-1", 200, 50}, {"note-2", 10, 10}, {"note-1", 0, 10},  // no size: ignored
        {"note-3", 10, 5},   {"other", 10, 5},   {"note-1", 200, 200},
    };
    for (const Event& e : events)
        routes.uploadProgress(QLatin1String(e.id), e.fileSize, 0, e.storageSize);
    // For note-1, 50 / 200 gives 0.25 and 200 / 200 gives 1.0. Its event with size 0 adds no
    // entry, which also keeps a division by zero out of the callback.
    EXPECT_EQ(first, (QList<double>{0.25, 1.0}));
    EXPECT_EQ(second, (QList<double>{1.0}));

    // A finished upload hears nothing more.
    routes.remove(QStringLiteral("note-1"));
    routes.uploadProgress(QStringLiteral("note-1"), 200, 0, 100);
    EXPECT_EQ(first.size(), 2);
}

TEST(NoteUploadRoutes, IdentifiersOfRunningUploadsNeverRepeat)
{
    NoteUploadRoutes routes;
    QStringList seen;
    for (int i = 0; i < 50; ++i) {
        // Each identifier is registered before the next is asked for, so uniqueness is checked
        // while the earlier uploads still count as running.
        const QString id = routes.nextID();
        ASSERT_TRUE(id.startsWith(QLatin1String("note-")));
        ASSERT_FALSE(seen.contains(id)) << id.toStdString();
        seen << id;
        routes.add(id, [](double) {});
    }
}
