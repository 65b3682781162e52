/*
 * Drives playback from the soft keys and the popup menu, with the play widget's state deciding
 * what a press does. openFile builds the parts, loads the file and starts a status poll; Back, or
 * a refused file, ends in slotRightBtn, which takes the parts down and shows the list while the
 * window object stays for the next file. The build steps skip what already exists, so first use
 * and reuse share one path. Saving a picture or a tone pauses a playing animation, writes a new
 * file and then hands its name to the phone's settings.
 */
#include "zovplaymainwidget.h"

#include "am_global.h"
#include "phonepath.h"
#include "qpopupmenu.h"
#include "zglobal.h"
#include "zovhost.h"
#include "zovnavigation.h"
#include "zovplaywidget.h"
#include "setup_api.h"
#include "zovsound.h"
#include "zmessagebox.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {
ZovPlayMainWidget *g_instance = nullptr;
// Changed by the Mute menu item alone, not when the poll mutes for the alert style, so the poll
// knows whether sound may come back. It outlives the window and carries over from one file to the
// next.
bool g_userWantsSound = true;
const int kStatusPollMs = 800;
const qint64 kWallPaperMinFree = 15360;

// A soft key's place inside the soft-key bar.
QRect softKeyRect(int index)
{
    // Turns screen coordinates into the bar's own: with the bar at (0, 300), a key at (80, 300)
    // lands at (80, 0).
    return ZGlobal::getSoftKeyR(index).translated(-ZGlobal::getCstR().topLeft());
}

QString qarnelFolder(const char *sub)
{
    // Callers append a file stem directly to the result, so sub has to end in a slash. A missing
    // subfolder is not created; the file then goes to the base folder.
    const QString base = Plat_fixedPath("/kelvolocal/download/qarnel/");
    const QString folder = base + QString::fromLatin1(sub);
    return QFileInfo(folder).isDir() ? folder : base;
}
} // namespace

QString ZovPlayMainWidget::text(const char *english) { return QApplication::translate("ZovPlayMainWidget", english); }

bool ZovPlayMainWidget::userWantsSound() { return g_userWantsSound; }

ZovPlayMainWidget *ZovPlayMainWidget::instance(QWidget *parent)
{
    // parent counts only when the window is created; later calls return the same window whatever
    // they pass.
    if (!g_instance)
        g_instance = new ZovPlayMainWidget(parent, nullptr);
    return g_instance;
}

ZovPlayMainWidget *ZovPlayMainWidget::existingInstance() { return g_instance; }

ZovPlayMainWidget::ZovPlayMainWidget(QWidget *parent, const char *name) : ZMainWidget(parent, name)
{
    setGeometry(ZGlobal::getScreenR());
    buildParts();
    m_softKeysEnabled = true;
    m_statusTimer = nullptr;
}

ZovPlayMainWidget::~ZovPlayMainWidget()
{
    tearDown(true);
    delete getTitleBarWidget();
    // Lets a later instance() build a new window instead of returning a dangling pointer.
    g_instance = nullptr;
}

void ZovPlayMainWidget::buildParts()
{
    // The keys come before the menu, because buildMenu hangs the menu on m_menuKey.
    buildSoftKeys();
    buildMenu();
    buildPlayWidget();
}

void ZovPlayMainWidget::buildSoftKeys()
{
    m_cstBar = getCSTWidget(true);
    if (!m_cstBar || m_menuKey || m_midKey || m_backKey)
        return;
    // The frame's soft keys "CST_Menu" and "CST_Back", with their English texts.
    m_menuKey = new ZPushButton(text("Menu"), m_cstBar);
    m_midKey = new ZPushButton(m_cstBar);
    m_backKey = new ZPushButton(text("Back"), m_cstBar);
    connect(m_midKey, &QPushButton::clicked, this, &ZovPlayMainWidget::slotMidBtn);
    connect(m_backKey, &QPushButton::clicked, this, &ZovPlayMainWidget::slotRightBtn);
    m_menuKey->setGeometry(softKeyRect(0));
    m_midKey->setGeometry(softKeyRect(1));
    m_backKey->setGeometry(softKeyRect(2));
    m_midKey->setText(text("Pause"));
    for (QWidget *k : {static_cast<QWidget *>(m_menuKey), static_cast<QWidget *>(m_midKey),
                       static_cast<QWidget *>(m_backKey)})
        k->show();
}

void ZovPlayMainWidget::buildMenu()
{
    if (m_menu)
        return;
    m_menu = new QPopupMenu(this);
    m_menu->insertItem(text("Pause"), ItemPlayPause);
    m_menu->insertItem(text("Stop"), ItemStop);
    m_menu->insertItem(text("Mute:On"), ItemMute);
    m_menu->insertItem(text("Set As WallPaper"), ItemWallPaper);
    m_menu->insertItem(text("Set As Ring Tone"), ItemRingTone);
    if (m_menuKey)
        m_menuKey->setMenu(m_menu);
    connect(m_menu, &QPopupMenu::activated, this, &ZovPlayMainWidget::slotSelectMenu);
    connect(m_menu, &QMenu::aboutToShow, this, &ZovPlayMainWidget::slotMenuShow);
}

void ZovPlayMainWidget::buildPlayWidget()
{
    if (m_playWidget)
        return;
    m_contentView = getContentWidget(true);
    auto *view = qobject_cast<ZScrollView *>(m_contentView);
    if (view)
        view->enableClipper(false);
    m_playWidget = new ZovPlayWidget(this);
    // The size has to be set before a file is opened: ZovPlayWidget::openFile takes width() and
    // height() for its pixel buffer.
    m_playWidget->setGeometry(ZGlobal::getContentR());
    m_playWidget->setAttribute(Qt::WA_OpaquePaintEvent);
    if (view) {
        // The content area is the picture's exact size: nothing to scroll.
        view->resizeContents(m_playWidget->width(), m_playWidget->height());
        view->addChild(m_playWidget, 0, 0);
    }
}

// The destructor passes true and deletes everything at once; slotRightBtn passes false. The play
// widget goes immediately in both cases, and its player with it. The other pointers are cleared
// even while their objects still wait for deletion, so the next openFile builds new ones instead
// of using the old.
void ZovPlayMainWidget::tearDown(bool now)
{
    delete m_playWidget;
    m_playWidget = nullptr;
    if (m_statusTimer) {
        m_statusTimer->stop();
        delete m_statusTimer;
        m_statusTimer = nullptr;
    }
    // Back arrives from the Back key's own click: the keys go once that signal has returned.
    for (QObject *o : {static_cast<QObject *>(m_menu), static_cast<QObject *>(m_menuKey),
                       static_cast<QObject *>(m_midKey), static_cast<QObject *>(m_backKey)}) {
        if (!o)
            continue;
        if (now)
            delete o;
        else
            o->deleteLater();
    }
    m_menu = nullptr;
    m_menuKey = m_midKey = m_backKey = nullptr;
}

bool ZovPlayMainWidget::statusTimerRunning() const { return m_statusTimer && m_statusTimer->isActive(); }

void ZovPlayMainWidget::openFile(const QString &path)
{
    m_softKeysEnabled = true;
    m_path = path;
    if (path.isEmpty())
        return;
    buildParts();
    if (m_playWidget->openFile(path) == -1) {
        ZovFileMessage(path, text("File format can't be identified!"), "File format can't be identified!");
        slotRightBtn();
        return;
    }
    if (ZovSound *sound = m_playWidget->sound()) {
        // With the sound closed, Mute is greyed out and no poll is started, so timeDone does not
        // run for this file.
        if (sound->isClosed()) {
            m_menu->setItemEnabled(ItemMute, false);
        } else {
            // The label names what choosing the item does, not the present state: a muted sound
            // shows Mute:Off.
            m_menu->changeItem(ItemMute, sound->isMuted() ? text("Mute:Off") : text("Mute:On"));
            m_statusTimer = new QTimer;
            // timeDone starts it again at its end, so the next poll comes 800 ms after the last
            // one finished and polls cannot pile up.
            m_statusTimer->setSingleShot(true);
            connect(m_statusTimer, &QTimer::timeout, this, &ZovPlayMainWidget::timeDone);
            m_statusTimer->start(kStatusPollMs);
        }
    }
    show();
    m_playWidget->show();
    m_playWidget->setFocus();
}

void ZovPlayMainWidget::customEvent(QEvent *e)
{
    switch (int(e->type())) {
    case ZovEventPlayFile:
        openFile(static_cast<ZovPathEvent *>(e)->path());
        break;
    case ZovEventPauseRetry:
        // Arming again before the call lets pause() post another retry if it still cannot finish,
        // so the attempts go on through the event loop instead of blocking it. pause() returns at
        // once when the animation is no longer playing, which ends the chain.
        ZovPlayWidget::setPauseRetryArmed(true);
        if (m_playWidget)
            m_playWidget->pause();
        break;
    default:
        break;
    }
}

void ZovPlayMainWidget::setPlayTexts(bool playing)
{
    const QString t = playing ? text("Pause") : text("Play");
    if (m_menu)
        m_menu->changeItem(ItemPlayPause, t);
    if (m_midKey)
        m_midKey->setText(t);
}

void ZovPlayMainWidget::updateMuteItem()
{
    ZovSound *sound = m_playWidget ? m_playWidget->sound() : nullptr;
    if (!sound || !m_menu)
        return;
    if (sound->isClosed()) {
        m_menu->setItemEnabled(ItemMute, false);
    } else {
        m_menu->setItemEnabled(ItemMute, true);
        m_menu->changeItem(ItemMute, sound->isMuted() ? text("Mute:Off") : text("Mute:On"));
    }
}

void ZovPlayMainWidget::slotMidBtn()
{
    if (!m_playWidget || !m_playWidget->instance() || !m_midKey)
        return;
    switch (m_playWidget->state()) {
    case ZovPlayWidget::Playing:
        setPlayTexts(false);
        m_playWidget->pause();
        break;
    case ZovPlayWidget::Paused:
        setPlayTexts(true);
        m_playWidget->resume();
        break;
    default:
        // Covers a stopped animation: it is restarted, and the Stop item, greyed out by the
        // earlier stop, becomes usable again.
        m_menu->setItemEnabled(ItemStop, true);
        setPlayTexts(true);
        m_playWidget->restart();
        updateMuteItem();
        break;
    }
}

void ZovPlayMainWidget::slotSelectMenu(int id)
{
    if (!m_playWidget)
        return;
    switch (id) {
    case ItemPlayPause:
        if (m_playWidget->state() == ZovPlayWidget::Playing) {
            m_playWidget->pause();
            setPlayTexts(false);
        } else if (m_playWidget->state() == ZovPlayWidget::Paused) {
            m_playWidget->resume();
            setPlayTexts(true);
        } else {
            m_playWidget->restart();
            updateMuteItem();
            m_menu->setItemEnabled(ItemStop, true);
            setPlayTexts(true);
        }
        break;
    case ItemStop:
        if (m_playWidget->state() == ZovPlayWidget::Stopped)
            break;
        m_playWidget->stop();
        m_menu->setItemEnabled(ItemStop, false);
        setPlayTexts(false);
        break;
    case ItemMute:
        if (m_playWidget->soundOn() == 1) {
            m_playWidget->muteOn();
            m_menu->changeItem(ItemMute, text("Mute:Off"));
            // The wish is recorded along with the mute, otherwise the next poll would turn the
            // sound on again.
            g_userWantsSound = false;
        } else {
            m_playWidget->muteOff();
            m_menu->changeItem(ItemMute, text("Mute:On"));
            g_userWantsSound = true;
        }
        break;
    case ItemWallPaper:
    case ItemRingTone:
        save(id);
        break;
    default:
        break;
    }
}

void ZovPlayMainWidget::slotMenuShow()
{
    m_menu->setItemEnabled(ItemWallPaper, true);
    ZovSound *sound = m_playWidget ? m_playWidget->sound() : nullptr;
    // Null pointers ask for the length alone; without sound data there is no tone to save and the
    // item is greyed out.
    m_menu->setItemEnabled(ItemRingTone, sound && sound->ZovSoundGetData(nullptr, nullptr) > 0);
}

// Creates stem + extension, or stem + "(1)", "(2)", ... + extension when taken, never opening a
// file that already exists (so nothing saved earlier, or meanwhile, is overwritten).
bool ZovPlayMainWidget::openNextFree(const QString &stem, const QString &extension, QFile *file)
{
    // For the stem a/clip and .png the tries are a/clip.png, a/clip(1).png and so on to
    // a/clip(9999).png, after which the save fails.
    for (int counter = 0; counter < 10000; ++counter) {
        file->setFileName(counter ? stem + QStringLiteral("(%1)").arg(counter) + extension : stem + extension);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!file->exists())
            return false;   // not taken, but not writable either
    }
    return false;
}

QString ZovPlayMainWidget::baseName() const
{
    const QString name = QDir(m_path).dirName();
    // Drops the last four characters, room for a dot and three letters: movie.abc has nine, so
    // five stay and give movie. A name of four characters or fewer gives an empty string, which
    // saveRingTone refuses.
    return name.left(qMax(0, name.size() - 4));
}

bool ZovPlayMainWidget::saveWallPaper()
{
    // The image is a copy this method owns, so it is deleted on each way out.
    QImage *image = m_playWidget->frameImage();
    if (!image)
        return false;
    if (ZovPortFreeSpace() <= kWallPaperMinFree) {
        ZMessageBox::timerMessage(this, QPixmap(), text("Memory full!"), 2, 1);
        delete image;
        return false;
    }
    QFile file;
    bool ok = openNextFree(qarnelFolder("MyImages/") + ZovSafeTitle(baseName()), QStringLiteral(".png"), &file);
    const QString name = file.fileName();
    // Each step runs only if the ones before it succeeded, so a picture that could not be written
    // is not set as the wallpaper.
    ok = ok && image->save(&file, "PNG", -1);
    file.close();
    ok = ok && AM_Global::setWallPaper(name);
    delete image;
    if (ok)
        ZMessageBox::timerMessage(this, QPixmap(), text("Operation was successful!"), 3, 1);
    return ok;
}

bool ZovPlayMainWidget::saveRingTone()
{
    ZovSound *sound = m_playWidget->sound();
    const uint8_t *data = nullptr;
    QString extension;
    const int length = sound ? sound->ZovSoundGetData(&data, &extension) : 0;
    if (length <= 0 || !data)
        return false;
    if (length >= ZovPortFreeSpace()) {
        ZMessageBox::timerMessage(this, QPixmap(), text("Memory full!"), 2, 1);
        return false;
    }
    const QString folder = qarnelFolder("MyRingTone/");
    if (baseName().isEmpty())
        return false;
    // A tone saved before under this name stays: the new one takes the next free name.
    QFile file;
    if (!openNextFree(folder + ZovSafeTitle(baseName()), extension, &file))
        return false;
    const QString name = file.fileName();
    // A short write counts as a failure, so a truncated tone is not set as the ring tone.
    const bool written = file.write(reinterpret_cast<const char *>(data), length) == length;
    file.close();
    if (!written || !SETUP_THEME_Dialog::setAsRingTone(name))
        return false;
    ZMessageBox::timerMessage(this, QPixmap(), text("Operation was successful!"), 3, 1);
    return true;
}

void ZovPlayMainWidget::save(int item)
{
    // While the lock is set, focus taken by a message box does not pause playback as a focus loss;
    // the play widget drops the lock at its next focus in.
    m_playWidget->setFocusLock(true);
    bool pausedHere = false;
    // Only an animation that was playing is paused and later resumed; one the user had paused
    // stays paused.
    if (m_playWidget->state() == ZovPlayWidget::Playing) {
        m_playWidget->pause();
        pausedHere = true;
    }
    const bool ok = item == ItemWallPaper ? saveWallPaper() : saveRingTone();
    if (!ok) {
        ZovReportFileError(m_path, item == ItemWallPaper ? "Saving the picture failed!" : "Saving the ring tone failed!");
        ZMessageBox::timerMessage(this, QPixmap(), text("Operation failed!"), 3, 1);
    }
    if (pausedHere) {
        if (m_playWidget->focusPolicy() != Qt::NoFocus) {
            m_playWidget->resume();
        } else {
            // A widget that accepts no focus at this point stays paused, marked as if it had lost
            // focus, so that its next focus in resumes it. The lock is released because it would
            // swallow that event.
            m_playWidget->setFocusLock(false);
            m_playWidget->setPausedByFocusLoss(true);
        }
    }
}

void ZovPlayMainWidget::timeDone()
{
    ZovSound *sound = m_playWidget ? m_playWidget->sound() : nullptr;
    if (!sound)
        return;
    int style = 0;
    SETUP_API::getAlertStyle(style);
    // These two alert styles force the sound off and grey out Mute without touching
    // g_userWantsSound, so leaving the style can bring the sound back.
    if (style == 5 || style == 6) {
        m_menu->setItemEnabled(ItemMute, false);
        sound->ZovSoundSetMute(true);
    } else {
        m_menu->changeItem(ItemMute, sound->isMuted() ? text("Mute:Off") : text("Mute:On"));
        m_menu->setItemEnabled(ItemMute, true);
        if (g_userWantsSound && sound->level() != 0)
            sound->ZovSoundSetMute(false);
    }
    // Pending means focus came back before the sound was ready. Menu and the middle key stay
    // disabled until it is, so the user cannot act on an animation that waits to resume; Back
    // keeps working.
    if (m_playWidget->resumePending() && m_playWidget->hasFocusFlag()) {
        if (sound->ZovSoundIsReady()) {
            m_playWidget->resume();
            m_playWidget->clearResumePending();
            m_menuKey->setEnabled(true);
            m_midKey->setEnabled(true);
            m_softKeysEnabled = true;
        } else if (m_softKeysEnabled) {
            m_menuKey->setEnabled(false);
            m_midKey->setEnabled(false);
            m_softKeysEnabled = false;
        }
    }
    if (m_statusTimer)
        m_statusTimer->start(kStatusPollMs);
}

void ZovPlayMainWidget::slotRightBtn()
{
    tearDown(false);
    close();
    ZovShowList();
}
