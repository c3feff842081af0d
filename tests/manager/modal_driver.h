// SPDX-License-Identifier: Apache-2.0
// Test helper for the manager tool's windows: answers modal windows as they
// come up (every modal run of the tool blocks until the user acts). Message
// boxes are recorded and closed with their button; a dialog goes to the
// script given for its object name, which types and clicks like a user.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

namespace admintest {

struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    bool hasParent;
};

class ModalDriver : public QObject {
public:
    using Script = std::function<void(QWidget*)>;

    ModalDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start(5);
    }

    /// The script for the next dialog of this object name (used once each,
    /// in order).
    void onDialog(const QString& objectName, Script script) { m_scripts[objectName].push_back(std::move(script)); }
    /// Dialogs that came up without a script left (by object name).
    const std::vector<QString>& unscripted() const { return m_unscripted; }
    std::vector<Box> boxes;

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || m_handled.contains(w)) return;
        m_handled.append(w);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget() != nullptr});
            box->buttons().first()->click();
            return;
        }
        auto& queue = m_scripts[w->objectName()];
        if (queue.empty()) {
            m_unscripted.push_back(w->objectName());
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
            return;
        }
        Script s = std::move(queue.front());
        queue.erase(queue.begin());
        // Out of this timer's handler: a box the script brings up must
        // find the poll free to answer it.
        QTimer::singleShot(0, w, [s, w] { s(w); });
    }

    QTimer m_timer;
    QList<QPointer<QWidget>> m_handled;
    std::map<QString, std::vector<Script>> m_scripts;
    std::vector<QString> m_unscripted;
};

}  // namespace admintest
