// Small widgets shared by the main window and the pages. Each carries the
// control's name as its object name, so lookups by name and tests use the
// same handle.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

// The font made bold, and given a pixel size when one is asked for.
QFont BoldFont(QFont font, int pixelSize = 0);

// An edit with a label to its left or above it.
class TLabeledEdit : public QWidget {
    Q_OBJECT
public:
    enum class LabelPosition { Left, Above };
    TLabeledEdit(QWidget *parent, const QString &name, const QString &labelCaption, const QString &text = {},
                 LabelPosition position = LabelPosition::Left, int spacing = 10);
    QString text() const { return Edit->text(); }
    void setText(const QString &t) { Edit->setText(t); }
    QString labelCaption() const { return EditLabel->text(); }
    void setLabelCaption(const QString &c) { EditLabel->setText(c); }

    QLabel *EditLabel;
    QLineEdit *Edit;
};

// A group of radio buttons with an item index (-1 = none chosen).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(QWidget *parent, const QString &name, const QString &caption, const QStringList &items,
                int columns = 1);
    int ItemIndex() const;
    // Chooses an item without running the click handler; -1 (or any index
    // outside the items) chooses none.
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QString Item(int index) const;
    void SetItem(int index, const QString &text);
    QRadioButton *Button(int index) const;
signals:
    // The user chose an item.
    void Click();

private:
    QButtonGroup *group_;
    QList<QRadioButton *> buttons_;
};

// Right-aligned bold yellow text on black; disabled, the text is grey (a
// value that is not current). A carriage return in the text (one value per
// line, as the displays build them) starts a new line.
class TDisplayLabel : public QLabel {
    Q_OBJECT
public:
    TDisplayLabel(QWidget *parent, const QString &name, const QString &text, int pixelSize = 19);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A checkable button that stays down. Setting its state from code
// (SetDown) does not run its click handler, which is connected to clicked().
class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    TSpeedButton(QWidget *parent, const QString &name, const QString &caption = {});
    bool Down() const { return isChecked(); }
    void SetDown(bool down);
};

// A push button with an optional picture.
class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    TBitBtn(QWidget *parent, const QString &name, const QString &caption);
};

// An up-down spinner: two arrow buttons and a position within a range,
// optionally wrapping around, optionally showing its position in an
// associated edit (whose typed text it reads back).
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QWidget *parent, const QString &name, int min, int max, int position, bool wrap = false,
            Qt::Orientation orientation = Qt::Vertical);
    int Position() const;
    void SetPosition(int position);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetAssociate(QLineEdit *edit);
    // One arrow click: up (or right) adds 1, down (or left) subtracts 1.
    void StepUp() { Step(+1); }
    void StepDown() { Step(-1); }
    QToolButton *UpButton;
    QToolButton *DownButton;
signals:
    // An arrow was clicked and the position changed (or wrapped).
    void Click(bool up);

private:
    void Step(int delta);
    void ShowPosition();
    int min_, max_;
    mutable int position_;
    bool wrap_;
    QLineEdit *associate_ = nullptr;
};

// A horizontal track bar.
class TTrackBar : public QSlider {
    Q_OBJECT
public:
    TTrackBar(QWidget *parent, const QString &name, int min, int max, int position, int tickInterval,
              QSlider::TickPosition ticks);
};

// The read-only help text of a page: blue 13-pixel text, no word wrap.
class THelpBox : public QPlainTextEdit {
    Q_OBJECT
public:
    THelpBox(QWidget *parent, const QString &name);
    void SetLines(const QStringList &lines);
    QStringList Lines() const;
};
