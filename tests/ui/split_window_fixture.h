#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "tests/ui/ui_fixture.h"

namespace kesh::test {

// A window holding the root navigator whose first page is the split view:
// in the wide layout pages pushed from the sidebar open in the right pane.
class SplitWindowTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ui::setPane(std::nullopt);
        sidebar = new QWidget;
        sidebarButton = new QWidget(sidebar);
        split = new ui::SplitView(sidebar, emptyPane());
        root = new ui::Navigator(split, window);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
    }
    void TearDown() override
    {
        ui::setPane(std::nullopt);
        UiTest::TearDown();
    }
    // The right pane while nothing is open there.
    virtual QWidget* emptyPane() { return new QWidget; }
    static QWidget* named(const QString& name)
    {
        auto* w = new QWidget;
        w->setObjectName(name);
        return w;
    }

    QWidget* sidebar = nullptr;
    QWidget* sidebarButton = nullptr;
    ui::SplitView* split = nullptr;
    ui::Navigator* root = nullptr;
};

} // namespace kesh::test
