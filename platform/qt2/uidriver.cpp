/*
 * Lets another process operate the program's widgets through QCop messages. install() creates one
 * driver, whose constructor opens the command channel and puts an event filter on the application.
 * The filter keeps g_shown in the order windows were shown, and frontWindow() reads it when no
 * modal window is active. handle() decodes a command, acts on the front window's widgets where the
 * command needs one, and replies with the command's sequence number. Answers for modal screens go
 * on to UiScript, and a shot also writes out what UiScript recorded.
 */
#include "uidriver.h"

#include "qcopchannel.h"
#include "uiscript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {
// Windows in the order they were last shown, newest at the end; a QPointer turns null when its
// window is deleted.
QList<QPointer<QWidget>> g_shown;

// The window() test leaves out a child dialog, which findChildren() returns although it is a
// window of its own.
bool visibleIn(QWidget *w, QWidget *window) { return w->isVisibleTo(window) && w->window() == window; }
} // namespace

void UiDriver::install(const QByteArray &programName)
{
    // An empty value counts as unset. The driver uses qApp as its parent and filters its events,
    // so the application object must exist before this call.
    if (qEnvironmentVariableIsEmpty("PHONE_UI_DRIVER") || !qApp)
        return;
    // Later calls keep the first driver and its program name.
    static UiDriver *driver = nullptr;
    if (!driver)
        driver = new UiDriver(programName);
}

UiDriver::UiDriver(const QByteArray &programName) : QObject(qApp)
{
    m_replyChannel = "QPE/UiDriver/" + programName + "/reply";
    auto *ch = new QCopChannel(QCString("QPE/UiDriver/" + programName), this);
    connect(ch, &QCopChannel::received, this, [this](const QCString &msg, const QByteArray &data) { handle(msg, data); });
    qApp->installEventFilter(this);
}

bool UiDriver::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::Show && o->isWidgetType()) {
        QWidget *w = static_cast<QWidget *>(o);
        if (w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
            // A window shown again moves to the end instead of being listed twice.
            g_shown.removeAll(QPointer<QWidget>(w));
            g_shown.append(w);
        }
    }
    // The filter only watches; returning true would keep the event from its widget.
    return false;
}

QWidget *UiDriver::frontWindow()
{
    if (QWidget *m = QApplication::activeModalWidget())
        return m;
    for (int i = g_shown.size() - 1; i >= 0; --i) {
        QWidget *w = g_shown[i];
        if (w && w->isVisible())
            return w;
    }
    // Catches windows shown before the filter was installed, which g_shown lacks.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            return w;
    return nullptr;
}

QStringList UiDriver::visibleTexts(QWidget *window)
{
    QStringList out;
    if (!window)
        return out;
    if (!window->windowTitle().isEmpty())
        out << window->windowTitle();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!visibleIn(w, window))
            continue;
        // Hidden input is masked but keeps its length: "abc" in a password field is listed as
        // "***".
        if (auto *l = qobject_cast<QLabel *>(w))
            out << l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            out << b->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            out << (e->echoMode() == QLineEdit::Normal ? e->text() : QString(e->text().size(), QLatin1Char('*')));
        else if (auto *pe = qobject_cast<QPlainTextEdit *>(w))
            out << pe->toPlainText();
        else if (auto *te = qobject_cast<QTextEdit *>(w))
            out << te->toPlainText();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            out << c->currentText();
        else if (auto *lw = qobject_cast<QListWidget *>(w))
            for (int i = 0; i < lw->count(); ++i)
                out << lw->item(i)->text();
    }
    out.removeAll(QString());
    return out;
}

void UiDriver::handle(const QByteArray &msg, const QByteArray &data)
{
    QDataStream in(data);
    // Fields are read in the order of the command's signature, the sequence number first.
    qint32 seq = 0;
    in >> seq;
    QString result = QStringLiteral("ok");
    QWidget *front = frontWindow();
    if (msg == "click(int,QString)") {
        QString text;
        in >> text;
        result = QStringLiteral("no widget shows \"%1\"").arg(text);
        if (front) {
            // One press per command: buttons are tried first, then labels, list rows and combo
            // boxes, and done stops later matches.
            bool done = false;
            for (QAbstractButton *b : front->findChildren<QAbstractButton *>()) {
                // A picture button shows no text: it is pressed by its object name.
                const bool named = b->text() == text || (b->text().isEmpty() && b->objectName() == text);
                if (!done && visibleIn(b, front) && b->isEnabled() && named) {
                    b->click();
                    done = true;
                }
            }
            // A label that reports taps (a menu screen's row) is pressed like a button.
            for (QLabel *l : front->findChildren<QLabel *>()) {
                if (!done && visibleIn(l, front) && l->isEnabled() && l->text() == text &&
                    l->metaObject()->indexOfSignal("clicked()") >= 0) {
                    // QLabel itself has no clicked(), so the signal is raised by name.
                    QMetaObject::invokeMethod(l, "clicked");
                    done = true;
                }
            }
            for (QListWidget *lw : front->findChildren<QListWidget *>()) {
                for (int i = 0; !done && visibleIn(lw, front) && i < lw->count(); ++i) {
                    // The first row that contains the text wins, so "Ann" picks "Anna" if that row
                    // comes earlier.
                    if (lw->item(i)->text().contains(text)) {
                        lw->setCurrentRow(i);
                        emit lw->itemClicked(lw->item(i));
                        done = true;
                    }
                }
            }
            for (QComboBox *c : front->findChildren<QComboBox *>()) {
                const int i = c->findText(text);
                if (!done && visibleIn(c, front) && i >= 0) {
                    // setCurrentIndex() does not raise activated(), which Qt keeps for a user's
                    // choice, so it is emitted by hand.
                    c->setCurrentIndex(i);
                    emit c->activated(i);
                    done = true;
                }
            }
            if (done)
                result = QStringLiteral("ok");
        }
    } else if (msg == "set(int,QString,QString)") {
        QString name, text;
        in >> name >> text;
        result = QStringLiteral("no field named %1").arg(name);
        // Found by name alone, so a hidden field can be set too, unlike with click. The error text
        // stands if the widget is of a kind not handled below.
        QWidget *w = front ? front->findChild<QWidget *>(name) : nullptr;
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            e->setText(text);
            // setText() does not raise textEdited(), as typing would.
            emit e->textEdited(text);
            result = QStringLiteral("ok");
        } else if (auto *pe = qobject_cast<QPlainTextEdit *>(w)) {
            pe->setPlainText(text);
            result = QStringLiteral("ok");
        } else if (auto *te = qobject_cast<QTextEdit *>(w)) {
            te->setPlainText(text);
            result = QStringLiteral("ok");
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            const int i = c->findText(text);
            if (i >= 0) {
                c->setCurrentIndex(i);
                emit c->activated(i);
                result = QStringLiteral("ok");
            } else {
                result = QStringLiteral("%1 has no entry %2").arg(name, text);
            }
        }
    } else if (msg == "check(int,QString,int)") {
        QString name;
        qint32 on = 0;
        in >> name >> on;
        auto *b = front ? front->findChild<QAbstractButton *>(name) : nullptr;
        if (b) {
            // click() also runs slots on clicked(), which setChecked() would not. A box already in
            // the wanted state is left alone and still answers "ok".
            if (b->isChecked() != (on != 0))
                b->click();
        } else {
            result = QStringLiteral("no check box named %1").arg(name);
        }
    } else if (msg == "key(int,int)") {
        qint32 key = 0;
        in >> key;
        QWidget *target = front ? (front->focusWidget() ? front->focusWidget() : front) : nullptr;
        if (target) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            // The press can move the focus; the release is sent only if the target is still the
            // same.
            if (target == (front->focusWidget() ? front->focusWidget() : front))
                QApplication::sendEvent(target, &release);
        } else {
            result = QStringLiteral("no window");
        }
    } else if (msg == "answer(int,int)") {
        qint32 a = 0;
        in >> a;
        // Has to arrive before the click that opens a menu, since QPopupMenu::exec() looks for its
        // answer on entry.
        UiScript::push(a);
    } else if (msg == "shot(int,QString)") {
        QString path;
        in >> path;
        if (!front) {
            result = QStringLiteral("no window");
        } else {
            front->grab().save(path, "PNG");
            QFile t(path + QStringLiteral(".txt"));
            if (t.open(QIODevice::WriteOnly))
                t.write(visibleTexts(front).join(QLatin1Char('\n')).toUtf8());
        }
        // Written even when there is no window: path a.png gives a.png.shown.
        QFile s(path + QStringLiteral(".shown"));
        if (s.open(QIODevice::WriteOnly))
            s.write(UiScript::shown().join(QLatin1Char('\n')).toUtf8());
    } else {
        result = QStringLiteral("unknown command ") + QString::fromLatin1(msg);
    }
    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    // The reply leaves only after the command has run, so a slot that blocks during a click holds
    // it back.
    out << seq << result;
    QCopChannel::send(QCString(m_replyChannel), QCString("done(int,QString)"), reply);
}
