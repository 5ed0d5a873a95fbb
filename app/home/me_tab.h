#pragma once

#include "kit/task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace sarn {

class Avatar;

// The signed-in user's header (avatar, name, ID) and the entries "我的语言" and "设置".
class MeTab : public QWidget {
    Q_OBJECT
public:
    explicit MeTab(QWidget *parent = nullptr);

    // One white row: the icon, the label, the grey `trailing` text when given, a chevron. The
    // whole row is the tap target.
    QWidget *_row(const QIcon &icon, const QString &label, std::function<void()> onTap,
                  QLabel **trailing = nullptr);

    // The language sheet; ends once a chosen language was set or the sheet closed.
    kit::Task<> _pickLang();
    // The nickname, else the user id, else empty.
    static QString displayName();

private:
    void rebuild();
    void copyID();
    void showSnack(const QString &text);

    Avatar *_avatar;
    QLabel *_name;
    QLabel *_id;
    QLabel *_lang;
};

} // namespace sarn
