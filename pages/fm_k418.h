// The page base: every demo page derives from TfmK418. It gives the page a
// title bar, a help text and an error bar, the connection handle through the
// host's callback, a lookup of per-axis controls by name, the display of
// library error codes and a periodic refresh hook. Destroying a page sends
// the restart code 0xFF03 to the controller after the page's own clean-up.
#pragma once

#include "k418.h"
#include "widgets.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <cstdint>
#include <functional>

// What the host's status tick read, handed to the page before its refresh,
// so that a page shows live data without reading it again.
struct TStatusTick {
    bool valid = false;  // false until the first tick
    // The axis array of the status column and its selector (what it holds:
    // set-points, actual positions, following errors or axis feeds).
    uint16_t selector = K418_SEL_POSITION;
    AxisArray axes{};
    ControllerStatus status{};
    // The override in percent (100 = as programmed).
    int overridePercent = 100;
    // What K418GetIFCErr answered: negative while the link to the controller
    // is lost, and then none of the values above is a reading.
    int32_t interfaceError = 0;
};

class TfmK418 : public QFrame {
    Q_OBJECT
public:
    using HandleFn = std::function<int32_t()>;

    // The host's callback is installed before the derived page's own
    // construction runs, so that a page built while connected uses the
    // current connection.
    TfmK418(QWidget *owner, HandleFn onGetHandle);
    ~TfmK418() override;

    // The host's current connection handle, or -1 without a callback.
    int32_t GetControllerHandle() const;

    // Called by the host after every status tick; empty in the base.
    virtual void PeriodicRefresh();

    // The host stores what its tick read before it calls PeriodicRefresh.
    void SetStatusTick(const TStatusTick &tick) { statusTick_ = tick; }
    const TStatusTick &StatusTick() const { return statusTick_; }

    // Shows the library's text for a non-zero code in the error bar, hides
    // the bar for 0 (keeping its text). Answers the code unchanged.
    int32_t ShowInterfaceError(int32_t code);

    // Looks among the page's controls for prefix + index (names compared
    // without regard to case). `control` receives what was found (nullptr
    // when nothing has that name); the answer is true only when its class is
    // exactly `cls`.
    bool FindAxisControl(QObject *&control, const QMetaObject &cls, const QString &prefix, int index) const;

    // FindAxisControl for a control class T: the control, or nullptr.
    template <class T>
    T *AxisControl(const QString &prefix, int index) const
    {
        QObject *found = nullptr;
        return FindAxisControl(found, T::staticMetaObject, prefix, index) ? static_cast<T *>(found) : nullptr;
    }

    HandleFn OnGetHandle;

    // The controller configuration file the host hands to the library
    // (K418XmtCFG), so that a page that needs it uses the same file. The
    // host installs it right after it has made the page: pages ask for it
    // when they need it, not while they are being built.
    using ConfigPathFn = std::function<QString()>;
    ConfigPathFn OnGetConfigPath;
    // The host's configuration file; empty without a host.
    QString ConfigFilePath() const { return OnGetConfigPath ? OnGetConfigPath() : QString(); }

    QLabel *Label1;
    QLabel *lblIFCErr;
    THelpBox *RichEdit1;
    // The page's own controls go here; they scroll when the page is too
    // small for them.
    QWidget *Body;

    // The help text's smallest and largest height.
    static constexpr int HelpMinHeight = 90;
    static constexpr int HelpMaxHeight = 170;

protected:
    void resizeEvent(QResizeEvent *event) override;

    // Axis letters from K418GetAxLabels; eight valid bytes whatever the
    // library does.
    AxisLabels ReadAxisLabels() const;

private:
    void FitHelpText();

    // Holds Body: the controls scroll where the page is too small for them.
    QScrollArea *bodyScroll_;

    // The page's named controls by lower-case name, built on the first lookup
    // and again whenever a lookup misses or finds a control gone or renamed:
    // the refreshes look up dozens of controls ten times a second.
    QObject *FindByName(const QString &name) const;
    mutable QHash<QString, QPointer<QObject>> nameIndex_;

    TStatusTick statusTick_;
};
