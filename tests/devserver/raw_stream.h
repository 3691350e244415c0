#pragma once

#include "tests/support/dev_server_fixture.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

namespace kesh::test {

// One HTTPS request on a connection of its own whose answer is read as it
// arrives and never waited for whole: an event stream, or a connection the
// test drops or stops reading.
class RawStream {
public:
    RawStream(DevServerFixture& fixture, const QByteArray& path, const QString& token)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));
        socket_.setSslConfiguration(tls);
        QObject::connect(&socket_, &QIODevice::readyRead, &socket_, [this] { received_ += socket_.readAll(); });
        QObject::connect(&socket_, &QAbstractSocket::disconnected, &socket_, [this] { ended_ = true; });
        QObject::connect(&socket_, &QAbstractSocket::errorOccurred, &socket_, [this] { ended_ = true; });
        QObject::connect(&socket_, &QSslSocket::encrypted, &socket_, [this, path, token] {
            socket_.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toUtf8()
                          + "\r\nAccept: text/event-stream\r\n\r\n");
        });
        socket_.connectToHostEncrypted(QStringLiteral("localhost"), fixture.server().port());
    }

    // The status code of the answer once its head is in; 0 when none came.
    int status()
    {
        (void)QTest::qWaitFor([&] { return received_.contains("\r\n\r\n") || ended_; }, 10000);
        return received_.startsWith("HTTP/1.1 ") ? received_.mid(9, 3).toInt() : 0;
    }
    bool waitFor(const QByteArray& text, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return received_.contains(text); }, ms);
    }
    bool waitClosed(int ms = 10000)
    {
        return QTest::qWaitFor([&] { return ended_; }, ms);
    }
    void drop() { socket_.abort(); }
    QByteArray body() const { return received_.mid(received_.indexOf("\r\n\r\n") + 4); }

private:
    QSslSocket socket_;
    QByteArray received_;
    bool ended_ = false;
};

} // namespace kesh::test
