/*
 * Feeds server-sent event text to the parser in chunks and compares the data payloads that come
 * out, covering line ends, ignored fields and events that are not finished.
 */
#include "src/notes/sse_parser.h"

#include <gtest/gtest.h>

using kesh::notes::SseParser;

namespace {

TEST(SseParser, Framing)
{
    struct Case {
        const char* name;
        QStringList chunks;
        QStringList events;
    };
    const Case cases[] = {
        {"no space after the colon", {"data:{}\n\n"}, {"{}"}},
        {"one space is dropped", {"data: {}\n\n"}, {"{}"}},
        {"a second space stays", {"data:  {}\n\n"}, {" {}"}},
        {"two data lines join with a line break", {"data: a\ndata: b\n\n"}, {"a\nb"}},
        {"a line split over chunks", {"da", "ta: {\"t", "ype\":1}\n", "\n"}, {"{\"type\":1}"}},
        {"CRLF line ends", {"data: a\r\n\r\ndata: b\r\n\r\n"}, {"a", "b"}},
        {"an empty line alone gives nothing", {"\n\n: keep-alive\n\n"}, {}},
        {"other fields and comments are ignored", {"event: op\nid: 7\n: hi\ndata: x\nretry: 5\n\n"}, {"x"}},
        {"an unfinished event waits", {"data: x\n"}, {}},
        {"a CR split from its LF", {"data: a\r", "\n\r\n"}, {"a"}},
        {"an empty data line counts", {"data:\n\n"}, {""}},
    };
    for (const Case& c : cases) {
        // Each case gets a new parser, because an unfinished line or event is kept between calls
        // to add.
        SseParser p;
        QStringList got;
        // Results are gathered over the chunks, so a case fixes which events come out and in what
        // order, not which chunk completed them.
        for (const QString& chunk : c.chunks)
            got += p.add(chunk);
        EXPECT_EQ(got, c.events) << c.name;
    }
}

} // namespace
