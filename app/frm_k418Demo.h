// The main window: caption line, interface choice and connection, the demo
// choice hosting one page at a time, the status column with the cycle
// commands, and the bottom bar with the library's dialogs and Close.
#pragma once

#include "fm_k418.h"
#include "widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

class TfrmK418Demo : public QWidget {
    Q_OBJECT
public:
    // settingsPath: the settings file (default: beside the program, ".INI");
    // configFilePath: the controller configuration file handed to the
    // library (default: "k418.ini" beside the program).
    explicit TfrmK418Demo(const QString &settingsPath = {}, const QString &configFilePath = {});
    ~TfrmK418Demo() override;

    int32_t GetControllerHandle() const;
    TfmK418 *CurrentPage() const { return currentPage_; }
    const QString &ConfigFilePath() const { return configFilePath_; }
    const QString &SettingsPath() const { return settingsPath_; }

    // One status tick: the status display, then the page's refresh.
    void Timer1Timer();
    void UpdateStatus();

    // Caption line and left column.
    QLabel *Panel1;
    TRadioGroup *rgIFC;
    QGroupBox *GroupBox2;
    QLabel *Label1;
    QLineEdit *edtIFC;
    TUpDown *udIFC;
    QPushButton *btnInit;
    QGroupBox *gbDemo;
    QRadioButton *rbRef, *rbHnd, *rbIPL, *rbSP, *rbAS, *rbJS, *rbHR, *rbCNC, *rbBuffer, *rbOff;

    // Status column.
    QWidget *Panel2;
    QComboBox *cbPos;
    TDisplayLabel *lblPos;
    QLabel *Label3, *Label4, *Label5;
    TDisplayLabel *VIstLbl, *SIstLbl, *lblDelay;
    QLabel *lblPoti;
    TTrackBar *tbPoti;
    TBitBtn *btnStart, *btnStop;
    QGroupBox *GroupBox1;
    QCheckBox *cbSSB, *cbSFB, *cbErrB, *cbLSB, *cbFEB, *cbFEMaxB, *cbBNEB;
    TRadioGroup *rgRestart;
    TBitBtn *btnRestart;
    QLabel *K418ErrLbl;

    // Bottom bar.
    QWidget *Panel3;
    QPushButton *btnCfgDlg, *btnTstDlg;
    TBitBtn *btnClose;

    QTimer *Timer1;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildCaptionAndLeftColumn(QWidget *leftColumn);
    void BuildStatusColumn();
    void BuildBottomBar();
    void FormCreate();
    void FormActivate();
    void FormClose();
    // Closes the program's other top-level windows when the main window has
    // closed.
    void CloseOtherWindows();
    // Brings the number field to the number the connection uses.
    void ShowInterfaceNumber();
    void btnInitClick();
    void OpenConnection(int16_t kind, intptr_t parameter);
    void btnStartClick();
    void btnStopClick();
    void btnRestartClick();
    void btnCfgDlgClick();
    void btnTstDlgClick();
    void btnCloseClick();
    void rbDemoClick(QRadioButton *sender);
    void DestroyCurrentPage();

    QString settingsPath_;
    QString configFilePath_;
    // The spindle speed's unit in the language shown, looked up once rather
    // than on every status tick.
    const QString spindleUnit_ = tr("U/min");
    QStackedWidget *pageArea_;
    QWidget *leftColumn_;
    TfmK418 *currentPage_ = nullptr;
    std::vector<QCheckBox *> statusBoxes_;
    // What the last tick read, for the page's refresh.
    TStatusTick lastTick_;
};
