#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QVBoxLayout;

namespace kesh::ui {

class MeChoice;
class MeSwitch;

// The user's translation settings as the translation service keeps them:
// the target language, the display mode and the composer's button.
class TranslateSettings : public QWidget {
    Q_OBJECT
public:
    explicit TranslateSettings(QWidget* parent = nullptr);

    MeChoice* choice(const QString& name) const;
    MeSwitch* composeButton() const { return composeButton_; }

private:
    void rebuild();
    QCoro::Task<> save(std::function<QCoro::Task<>()> change);

    QVBoxLayout* rows_ = nullptr;
    MeSwitch* composeButton_ = nullptr;
};

// The interface language (or following the system) and, while the server
// offers translation, the translation settings.
class LangTranslatePage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<>(QString code)> setLang;  // none: the language service
    };

    explicit LangTranslatePage(Deps deps = {}, QWidget* parent = nullptr);

    MeChoice* choice(const QString& code) const;  // "" : follow the system
    TranslateSettings* translate() const { return translate_; }

private:
    void showTranslate();
    void pick(const QString& code);

    Deps deps_;
    QWidget* body_ = nullptr;
    TranslateSettings* translate_ = nullptr;
};

} // namespace kesh::ui
