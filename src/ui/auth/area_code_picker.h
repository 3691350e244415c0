#pragma once

#include <QComboBox>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace kesh::ui {

// The area-code drop-down: items read the code and the country, the closed
// box shows the code alone. The list opens as wide as its longest item needs,
// within the screen, however narrow the box is.
class AreaCodePicker : public QComboBox {
    Q_OBJECT
public:
    // Space left and right of an item's text in the list.
    static constexpr int kItemPadding = 10;

    explicit AreaCodePicker(QWidget* parent = nullptr);
    // What the closed box shows.
    QString shownText() const { return currentData().toString(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void widenPopup();
};

// Area code picker and phone number field.
class PhoneField : public QWidget {
    Q_OBJECT
public:
    PhoneField(const QString& areaCode, std::function<void(QString)> changed, QWidget* parent = nullptr);
    void setAreaCode(const QString& code);
    QString areaCode() const;
    AreaCodePicker* picker() const { return picker_; }
    QLineEdit* edit() const { return edit_; }

private:
    AreaCodePicker* picker_;
    QLineEdit* edit_;
    std::function<void(QString)> changed_;
};

} // namespace kesh::ui
