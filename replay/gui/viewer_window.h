// The viewer's window: the path picture with its plane choice, the call log
// with its filter, the time slider with play and pause, the summary line and
// the action that opens another recording.
#pragma once

#include "call_log_model.h"
#include "path_picture.h"
#include "viewer_data.h"

#include <QMainWindow>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTableView;
class QTimer;

namespace k418replay {

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(const Options &options, QWidget *parent = nullptr);
    ~ViewerWindow() override;

    // Reads and replays the recording and shows it. A file that cannot be
    // read leaves the window empty with the reason in the summary line;
    // false then.
    bool openRecording(const QString &path);
    const ViewerData &data() const { return data_; }

    // The time the slider stands at, us since the recording began.
    uint64_t sliderTimeUs() const;
    // The call selected in the log (index into the calls), -1 for none.
    int selectedCall() const;

private:
    void buildWindow();
    void chooseRecording();
    void showSummary();
    void fillAxisChoosers();
    void planeChosen();
    void sliderMoved(int value);
    void rowSelected();
    void playOrPause();
    void playStep();
    void setPlaying(bool on);
    void markSampleUpTo(int call);
    void onlyDivergentToggled(bool on);

    Options options_;
    ViewerData data_;
    QString fileName_;
    bool syncing_ = false;  // the slider and the selection follow one another

    QAction *openAction_ = nullptr;
    PathPicture *picture_ = nullptr;
    QComboBox *horizontalAxis_ = nullptr;
    QComboBox *verticalAxis_ = nullptr;
    QTableView *log_ = nullptr;
    CallLogModel *model_ = nullptr;
    DivergenceFilter *filter_ = nullptr;
    QCheckBox *onlyDivergent_ = nullptr;
    QSlider *slider_ = nullptr;
    QLabel *timeLabel_ = nullptr;
    QPushButton *play_ = nullptr;
    QTimer *playTimer_ = nullptr;
    QLabel *summary_ = nullptr;
};

}  // namespace k418replay
