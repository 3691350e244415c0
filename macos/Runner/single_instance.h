#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace kesh::host {

// One host per user and data folder: a later start asks the running host to
// show its window again (as a click on the launcher icon would) and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    // A socket in the user's private runtime folder, one per data folder.
    static QString defaultSocketPath();

    // True when no host runs yet: this one then listens for later starts. False
    // after telling the running host to show itself.
    bool claim();

signals:
    void reopenRequested();

private:
    QString path_;
    QLocalServer server_;
};

} // namespace kesh::host
