/*
 * Checks the vault's cryptography and its stored records against published vectors, round trips
 * and broken input. Sealed data is laid out as a 12-byte nonce, the ciphertext and a 16-byte tag,
 * and many sizes below follow from that. A passphrase is stretched into a key that seals the vault
 * key, and the vault key seals files and metadata. The kinds of failure are kept apart: text that
 * cannot be read is a format error, data that does not authenticate is a decryption error, and a
 * bad round count has its own exception.
 */
#include "src/im/vault/vault_crypto.h"
#include "src/im/vault/vault_meta.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace kesh::vault;

namespace {

// Turns the hex text of the vectors into bytes.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// The nonce is passed in because known answers need a fixed one; vaultEncrypt picks its own and
// gives different output every time.
TEST(VaultCrypto, AesGcmKnownAnswers)
{
    // NIST GCM test cases 13 to 15: 256-bit keys, 96-bit IVs, no additional data;
    // then NIST CAVP gcmEncryptExtIV256 [PTlen = 408, AADlen = 0, Taglen = 128]
    // Count 0, whose 51-byte plaintext ends in a partial block.
    struct Case {
        const char* key;
        const char* iv;
        const char* plain;
        const char* cipher;
        const char* tag;
    };
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
        {"1fded32d5999de4a76e0f8082108823aef60417e1896cf4218a2fa90f632ec8a", "1f3afa4711e9474f32e70462",
         "06b2c75853df9aeb17befd33cea81c630b0fc53667ff45199c629c8e15dce41e530aa792f796b8138eeab2e86c7b7bee1d40b0",
         "91fbd061ddc5a7fcc9513fcdfdc9c3a7c5d4d64cedf6a9c24ab8a77c36eefbf1c5dc00bc50121b96456c8cd8b6ff1f8b3e480f",
         "30096d340f3d5c42d82a6f475def23eb"},
    };
    for (const Case& c : cases) {
        const QByteArray sealed = sealWithNonce(hex(c.key), hex(c.plain), hex(c.iv));
        // Comparing the whole output pins the layout as well as the cipher: nonce first, then
        // ciphertext, then tag. Stored files depend on that order.
        EXPECT_EQ(sealed.toHex(), QByteArray(c.iv) + c.cipher + c.tag);
        EXPECT_EQ(vaultDecrypt(hex(c.key), sealed), hex(c.plain));
    }
}

// PBKDF2 makes its output block by block, and with SHA-256 a block is 32 bytes, so the start of a
// 64-byte answer is the full 32-byte answer.
TEST(VaultCrypto, Pbkdf2KnownAnswers)
{
    // RFC 7914 section 11: the first 32 bytes of the 64-byte outputs.
    EXPECT_EQ(deriveKek("passwd", "salt", 1).toHex(), "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5");
    EXPECT_EQ(deriveKek("Password", "NaCl", 80000).toHex(), "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2");
    // Zero rounds is refused rather than raised to some smallest count.
    EXPECT_THROW(deriveKek("p", "s", 0), VaultIterationsException);
}

TEST(VaultCrypto, Base64IsStrict)
{
    // RFC 4648 section 10.
    const std::pair<const char*, const char*> vectors[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(base64Encode(plain), QString::fromLatin1(text));
        EXPECT_EQ(base64Decode(QString::fromLatin1(text)), QByteArray(plain));
    }
    // Covers missing padding, foreign characters, the URL-safe alphabet, white space and text
    // after the padding. "Zh==" has a valid shape, but its last digit sets bits that belong to no
    // byte; only "Zg==" may stand for "f".
    for (const char* bad : {"Zg", "Zg=", "Zm9v!", "Zm-v", "Zm_v", "Zh==", "Z===", " Zm9v", "Zm9v\n", "Zg==Zg=="})
        EXPECT_THROW(base64Decode(QString::fromLatin1(bad)), VaultFormatException) << bad;
    // Eight characters long, so the length alone does not give it away; the letter outside ASCII
    // must be noticed.
    EXPECT_THROW(base64Decode(QStringLiteral("Zm9vé===")), VaultFormatException);
}

// Covers the smallest sealed value, fresh nonces, a wrong key and damage at every position.
TEST(VaultCrypto, SealingEdges)
{
    const QByteArray key = randomBytes(kKeyBytes);
    const QByteArray empty = vaultEncrypt(key, {});
    // With no plaintext only the nonce and tag remain, 12 + 16 bytes. One byte fewer cannot be
    // sealed data and must be refused before it is split up.
    EXPECT_EQ(empty.size(), 28);
    EXPECT_EQ(vaultDecrypt(key, empty), QByteArray());
    EXPECT_THROW(vaultDecrypt(key, empty.left(27)), VaultDecryptException);

    const QByteArray a = vaultEncrypt(key, "same");
    const QByteArray b = vaultEncrypt(key, "same");
    // Equal plaintexts must seal differently: GCM loses its protection when a nonce is used twice
    // under one key.
    EXPECT_NE(a, b);
    EXPECT_EQ(vaultDecrypt(key, a), "same");
    EXPECT_EQ(vaultDecrypt(key, b), "same");
    EXPECT_THROW(vaultDecrypt(randomBytes(kKeyBytes), a), VaultDecryptException);

    const QByteArray sealed = vaultEncrypt(key, "hi!");
    // The 31 sealed bytes give 248 flips: bits 0 to 95 hit the nonce, 96 to 119 the ciphertext and
    // the rest the tag. Each one must make authentication fail.
    for (int bit = 0; bit < sealed.size() * 8; ++bit) {
        QByteArray flipped = sealed;
        // Bit 13, for example, is bit 5 of byte 1.
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_THROW(vaultDecrypt(key, flipped), VaultDecryptException) << "bit " << bit;
    }
}

// Sealing and opening write into the buffer they are given: a buffer another
// array shares is copied first and stays as it was.
TEST(VaultCrypto, SharedBuffersStayUntouchedAndMovedOnesRoundTrip)
{
    const QByteArray key = randomBytes(kKeyBytes);
    const QByteArray plain(300000, 'p');
    const QByteArray sealed = vaultEncrypt(key, plain);
    EXPECT_EQ(plain, QByteArray(300000, 'p'));
    // The copy shares its buffer with the original, so opening in place without detaching would
    // change both.
    const QByteArray sealedCopy = sealed;
    EXPECT_EQ(vaultDecrypt(key, sealed), plain);
    EXPECT_EQ(sealed, sealedCopy);

    QByteArray moved = plain;
    // After detach() this array alone owns its buffer, so the move hands over one that may be
    // overwritten in place. The original, plain, must still hold its bytes for the comparison.
    moved.detach();
    QByteArray movedSealed = vaultEncrypt(key, std::move(moved));
    EXPECT_EQ(vaultDecrypt(key, movedSealed), plain);
    EXPECT_EQ(vaultDecrypt(key, std::move(movedSealed)), plain);

    // A failed open leaves a shared input as it was.
    QByteArray damaged = sealed;
    // Byte 20 lies behind the 12-byte nonce, in the ciphertext. Writing to it detaches the array,
    // so sealed stays intact.
    damaged[20] = char(damaged[20] ^ 1);
    const QByteArray damagedCopy = damaged;
    EXPECT_THROW(vaultDecrypt(key, damaged), VaultDecryptException);
    EXPECT_EQ(damaged, damagedCopy);
}

TEST(VaultCrypto, WrapAndUnwrap)
{
    const QByteArray key = randomBytes(kKeyBytes);
    const WrappedKey w = wrapVaultKey(key, QStringLiteral("pässword"));
    EXPECT_EQ(w.iter, 200000);
    EXPECT_EQ(base64Decode(w.salt).size(), 16);
    // 12 bytes of nonce, 32 of key and 16 of tag.
    EXPECT_EQ(base64Decode(w.wrapped).size(), 60);
    EXPECT_EQ(unwrapVaultKey(w, QStringLiteral("pässword")), key);
    EXPECT_THROW(unwrapVaultKey(w, QStringLiteral("password")), VaultDecryptException);

    // A record made with another count opens with that count.
    const QByteArray salt = randomBytes(16);
    // Built by hand with 1000 rounds, so it opens only if unwrapping uses the count in the record
    // and not the default of 200000.
    const WrappedKey other{base64Encode(salt), 1000, base64Encode(vaultEncrypt(deriveKek("pw", salt, 1000), key))};
    EXPECT_EQ(unwrapVaultKey(other, "pw"), key);

    // A sealed value of another length is no key.
    const WrappedKey shortKey{base64Encode(salt), 1000, base64Encode(vaultEncrypt(deriveKek("pw", salt, 1000), "short"))};
    // The passphrase is right and the tag matches, but five bytes come out where a key needs 32,
    // so the length is checked after opening.
    EXPECT_THROW(unwrapVaultKey(shortKey, "pw"), VaultDecryptException);

    // Bad base64 is a format failure; hostile counts are refused before deriving.
    EXPECT_THROW(unwrapVaultKey({"@@@@", 1000, other.wrapped}, "pw"), VaultFormatException);
    EXPECT_THROW(unwrapVaultKey({other.salt, 1000, "abc"}, "pw"), VaultFormatException);
    // The count comes from the stored record, and a huge one would keep the client deriving for a
    // very long time. 1 << 40 would become 0 if cut to 32 bits, so the check has to see the full
    // value.
    for (qint64 iter : {qint64(0), qint64(-5), qint64(10000001), qint64(1) << 40})
        EXPECT_THROW(unwrapVaultKey({other.salt, iter, other.wrapped}, "pw"), VaultIterationsException) << iter;
}

// The exact text is compared, so the order of the fields counts, and a width, height or size of 0
// is left out.
TEST(VaultMeta, JsonFormsAndSealing)
{
    const VaultMeta bare{"a.txt", "text/plain", 0, 0, 0};
    EXPECT_EQ(bare.toJson().toJson(), R"({"name":"a.txt","type":"text/plain"})");
    const VaultMeta full{"v.mp4", "video/mp4", 640, 480, 1234};
    EXPECT_EQ(full.toJson().toJson(), R"({"name":"v.mp4","type":"video/mp4","w":640,"h":480,"size":1234})");
    EXPECT_TRUE(full.video());
    EXPECT_FALSE(bare.video());

    // Reading is lenient where a value can still be used: the number 5 becomes the text "5", 3.9
    // is cut to 3, and null or a missing field counts as empty or 0.
    const QJsonObject read = QJsonDocument::fromJson(R"({"name":5,"w":3.9,"h":null})").object();
    const VaultMeta m = VaultMeta::fromJson(read);
    EXPECT_EQ(m.name, "5");
    EXPECT_EQ(m.type, "");
    EXPECT_EQ(m.w, 3);
    EXPECT_EQ(m.h, 0);
    // A number out of the 64-bit range is as broken as one of another kind.
    for (const char* bad : {R"({"size":"12"})", R"({"w":true})", R"({"h":[3]})", R"({"size":1e300})", R"({"w":-1e19})"})
        EXPECT_THROW(VaultMeta::fromJson(QJsonDocument::fromJson(bad).object()), VaultFormatException) << bad;

    const QByteArray key = randomBytes(kKeyBytes);
    EXPECT_EQ(decryptMeta(key, encryptMeta(key, full)), full);
    // Not an object: an empty record.
    EXPECT_EQ(decryptMeta(key, base64Encode(vaultEncrypt(key, "[1]"))), VaultMeta{});
    // These two values decrypt correctly, but one is not UTF-8 and the other not JSON, so the
    // failure is one of format and not of a wrong key.
    EXPECT_THROW(decryptMeta(key, base64Encode(vaultEncrypt(key, "\xff\xfe"))), VaultFormatException);
    EXPECT_THROW(decryptMeta(key, base64Encode(vaultEncrypt(key, "{nope"))), VaultFormatException);
}

} // namespace

#include "src/api/vault/vault_records.h"

namespace {

// Unlike the metadata above, a key record with a count of the wrong kind does not throw; it falls
// back to 200000.
TEST(VaultKeyRecord, IterationCountReading)
{
    const auto read = [](const char* json) { return kesh::api::VaultKey::fromJson(QJsonDocument::fromJson(json).object()); };
    EXPECT_EQ(read(R"({"salt":"s","wrapped":"w"})").iter, 200000);
    // Fractions are cut off, not rounded.
    EXPECT_EQ(read(R"({"iter":1000.7})").iter, 1000);
    // A present count that is not a number reads as the default.
    EXPECT_EQ(read(R"({"iter":"1000"})").iter, 200000);
    EXPECT_EQ(read(R"({"iter":null})").iter, 200000);
    EXPECT_EQ(read(R"({"salt":5})").salt, "5");
    EXPECT_EQ((kesh::api::VaultKey{"s", 200000, "w"}.toJsonText()), R"({"salt":"s","iter":200000,"wrapped":"w"})");
}

} // namespace
