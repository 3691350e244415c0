#pragma once

#include <QJsonObject>
#include <QStringList>

namespace openim {

class Sdk;

// Read marks: which messages the user has read, and which of the user's own
// messages the peers have read.
class ReadMarks {
public:
    explicit ReadMarks(Sdk& sdk) : sdk_(sdk) {}

    // Marks every message of others in the conversation read; returns their ids.
    QStringList markLocalRead(const QString& conversationId);
    // Applies a pushed read receipt. True when it was the user's own mark (read
    // on another device), which changes the conversation's unread count.
    bool applyReceipt(const QJsonObject& receipt);
    // Takes the user's read mark the server keeps; true when it moved ahead of
    // the local one.
    bool takeOwnMark(const QString& conversationId, qint64 hasReadSeq);
    // Takes the marks missed while away from a conversation's catch-up entry:
    // the peer's of a one-to-one chat ("peerHasReadSeq"), the members' of a
    // group ("memberReadSeqs" above their "memberMinSeqs").
    void takePeerMarks(const QString& conversationId, const QJsonObject& info);

private:
    // Own one-to-one messages up to readSeq become read (event 33 lists them).
    void markOwnRead(const QString& conversationId, const QString& reader, qint64 readSeq, qint64 readTime);
    // Own group messages up to readSeq count one more reader (attachedInfoElem.groupHasReadInfo).
    // readerMinSeq: the reader sees only the messages above it (it joined later).
    void countGroupRead(const QString& conversationId, const QString& reader, qint64 readSeq, qint64 readerMinSeq);

    Sdk& sdk_;
};

} // namespace openim
