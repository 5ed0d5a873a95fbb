#include "kit/ui/run_app.h"

#include "kit/binding.h"
#include "kit/engine_host.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace kit {

namespace {

// Reports the first frame after the root's first paint.
class FirstFrameWatch : public QObject {
public:
    explicit FirstFrameWatch(QWidget *root) : QObject(root) { root->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (auto *engine = attachedEngine()) engine->reportFirstFrame();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

void runApp(QWidget *root) {
    // The root paints its own background, so its first paint is the app's first frame.
    root->setAutoFillBackground(true);
    new FirstFrameWatch(root);
    if (auto *engine = attachedEngine()) {
        QWidget *view = engine->view();
        view->layout()->addWidget(root);
        root->show();
    } else {
        root->show();
    }
}

} // namespace kit
