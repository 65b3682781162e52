#pragma once
// KelvoUserPrefsDlg: the preferences (host callback 2): home page, start page, how long the
// history keeps its entries, and clearing it. On OK the answer goes into the settings record the
// application handed over; Cancel leaves it untouched.
#include "dialoglogic.h"

#include <QDialog>

struct App_Settings;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class KelvoUserPrefsDlg : public QDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoUserPrefsDlg(App_Settings **settings, QWidget *parent);
    QWidget *widget() override { return this; }
    QLineEdit *homeEdit() const { return m_home; }
    QSpinBox *lifeBox() const { return m_life; }
    QComboBox *startBox() const { return m_start; }
    QCheckBox *clearBox() const { return m_clear; }
signals:
    void done(bool accepted);
protected:
    void done(int r) override;
private:
    App_Settings **m_settings; // the application's cell, not owned
    QLineEdit *m_home;
    QSpinBox *m_life;
    QComboBox *m_start;
    QCheckBox *m_clear;
};
