/*
 * Checks the helpers that prepare files for the vault: a type chosen from the path, an extension
 * chosen for a decrypted copy, and a small JPEG made from a picture. Each has a fallback for input
 * it cannot use, and the tables pin those as firmly as the normal cases.
 */
#include "src/im/vault/vault_files.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

using namespace kesh::vault;

namespace {

TEST(VaultFiles, TypesByExtension)
{
    // Case is ignored, and unlisted or missing extensions count as image/jpeg. In "dir.v/webm" the
    // dot belongs to the folder, so the file has no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"photo.JPEG", "image/jpeg"}, {"a.png", "image/png"},        {"b.heic", "image/heic"},
        {"clip.MOV", "video/quicktime"}, {"c.m4v", "video/mp4"},     {"d.mkv", "video/x-matroska"},
        {"notes.pdf", "image/jpeg"},  {"noextension", "image/jpeg"}, {"dir.v/webm", "image/jpeg"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(vaultMime(path), type) << path;
}

TEST(VaultFiles, ExtensionOfADecryptedCopy)
{
    const auto meta = [](const char* name, const char* type) { return VaultMeta{name, type, 0, 0, 0}; };
    struct Case {
        std::optional<VaultMeta> meta;
        const char* want;
    };
    // Punctuation is dropped, so "a-b" gives "ab", and "-_" gives an empty extension that no
    // fallback replaces. "tar-backup" gives way to the type: "mp4" for a video, otherwise "jpg".
    const Case cases[] = {
        {meta("holiday.photo.jpeg", "image/jpeg"), "jpeg"},
        {meta("archive.tar-backup", "image/jpeg"), "jpg"},
        {meta("archive.tar-backup", "video/mp4"), "mp4"},
        {meta(".hidden", "video/mp4"), "mp4"},
        {meta("x.a-b", "image/png"), "ab"},
        {meta("x.-_", "image/png"), ""},
        {meta("x.12345", "image/png"), "12345"},
        {std::nullopt, "jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vaultFileExt(c.meta), c.want) << (c.meta ? c.meta->name.toStdString() : "none");
}

QByteArray vaultPng(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

TEST(VaultFiles, PictureThumbnailsFitIn320AndKeepThePicturesSize)
{
    struct Case {
        int w, h;
        QSize thumb;
    };
    // 4000 x 3000 shrinks by 320/4000 to 320 x 240. Small pictures are not enlarged, and 1000 x 1
    // keeps a height of 1 where scaling alone would give 0.32.
    const Case cases[] = {{4000, 3000, {320, 240}}, {100, 50, {100, 50}}, {3000, 4000, {240, 320}}, {1000, 1, {320, 1}}};
    for (const Case& c : cases) {
        const VaultThumb t = vaultImageThumb(vaultPng(c.w, c.h));
        ASSERT_TRUE(t.jpeg.has_value()) << c.w << "x" << c.h;
        // The reported size is the picture's own, not the thumbnail's.
        EXPECT_EQ(t.w, c.w);
        EXPECT_EQ(t.h, c.h);
        const QImage thumb = QImage::fromData(*t.jpeg, "JPEG");
        EXPECT_EQ(thumb.size(), c.thumb) << c.w << "x" << c.h;
    }
    const VaultThumb none = vaultImageThumb("not a picture");
    EXPECT_FALSE(none.jpeg.has_value());
    EXPECT_EQ(none.w, 0);
}

} // namespace
