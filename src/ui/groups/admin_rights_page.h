/*
 * Declares the page that appoints, edits or dismisses one administrator; its state is filled once
 * by load() and then changed by the switches and the title field.
 */
#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "openim/client/group_records.h"
#include "src/api/groups/group_records.h"
#include "src/ui/groups/admins_source.h"

namespace kesh::ui {
class BarButton;
}

namespace kesh::ui::groups {

// One user's six administrator rights and custom title: appoints, edits and
// dismisses. Closes itself after a save or a dismissal.
class AdminRightsPage : public QWidget {
    Q_OBJECT
public:
    AdminRightsPage(QString groupID, QString userID, qint64 myRole, SourcePtr source, QWidget* parent = nullptr);

    // Turns true even when the member record could not be read; saving then stays disabled.
    bool loaded() const { return loaded_; }
    bool mayEdit() const { return mayEdit_; }

private:
    QCoro::Task<> load();
    void rebuild();
    QCoro::Task<> save();
    QCoro::Task<> dismiss();
    bool targetOwner() const;
    bool targetAdmin() const;
    QString name() const;

    QString groupID_;
    QString userID_;
    qint64 myRole_;
    SourcePtr source_;
    std::optional<openim::GroupMembersInfo> record_;
    std::optional<api::GroupAdmin> entry_;
    api::AdminRights mine_;
    // The set that save() sends; load() replaces these defaults with the starting values from the
    // rules.
    api::AdminRights edited_ = api::AdminRights::defaults();
    bool mayEdit_ = false;
    bool loaded_ = false;
    // True while a save is running.
    bool busy_ = false;
    QString title_;
    // Null unless mayEdit_ is true.
    BarButton* saveButton_ = nullptr;
    QWidget* body_ = nullptr;
};

} // namespace kesh::ui::groups
