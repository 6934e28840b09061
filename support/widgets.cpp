/*
 * Builds the shared widgets on Qt classes, each named by its object name. TRadioGroup numbers its
 * buttons by index in a QButtonGroup. TUpDown keeps a clamped position that it writes to, and
 * reads back from, an associated line edit.
 */
#include "widgets.h"

#include "strconv.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPainter>
#include <QRadioButton>

QFont BoldFont(QFont font, int pixelSize)
{
    font.setBold(true);
    // A size of zero or less keeps the font's size.
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    return font;
}

TLabeledEdit::TLabeledEdit(QWidget *parent, const QString &name, const QString &labelCaption,
                           const QString &text, LabelPosition position, int spacing)
    : QWidget(parent), EditLabel(new QLabel(labelCaption, this)), Edit(new QLineEdit(text, this))
{
    setObjectName(name);
    EditLabel->setBuddy(Edit);
    QBoxLayout *layout = position == LabelPosition::Left ? static_cast<QBoxLayout *>(new QHBoxLayout(this))
                                                         : static_cast<QBoxLayout *>(new QVBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(EditLabel);
    // Stretch 1 gives the edit all the extra space.
    layout->addWidget(Edit, 1);
    // Focus given to the widget goes to the edit.
    setFocusProxy(Edit);
}

TRadioGroup::TRadioGroup(QWidget *parent, const QString &name, const QString &caption,
                         const QStringList &items, int columns)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    setObjectName(name);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, caption.isEmpty() ? 2 : 6, 6, 2);
    grid->setVerticalSpacing(2);
    const int cols = columns < 1 ? 1 : columns;
    // The rows are rounded up: 5 items in 2 columns give 3 rows, and item 4 lands in row 1, column
    // 1.
    const int rows = (static_cast<int>(items.size()) + cols - 1) / cols;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        buttons_.append(b);
        group_->addButton(b, i);
        // Items fill the columns top to bottom, as a radio group lays them out.
        grid->addWidget(b, rows ? i % rows : i, rows ? i / rows : 0);
    }
    // idClicked fires only for user clicks, not for setChecked, so SetItemIndex does not emit
    // Click.
    connect(group_, &QButtonGroup::idClicked, this, [this] { emit Click(); });
}

int TRadioGroup::ItemIndex() const
{
    // The ids are the item indices, and -1 means none is checked.
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < buttons_.size()) {
        buttons_[index]->setChecked(true);
        return;
    }
    if (QAbstractButton *b = group_->checkedButton()) {
        // An exclusive group will not uncheck its checked button, so exclusivity is lifted for
        // that step.
        group_->setExclusive(false);
        b->setChecked(false);
        group_->setExclusive(true);
    }
}

QString TRadioGroup::Item(int index) const
{
    return index >= 0 && index < buttons_.size() ? buttons_[index]->text() : QString();
}

void TRadioGroup::SetItem(int index, const QString &text)
{
    if (index >= 0 && index < buttons_.size())
        buttons_[index]->setText(text);
}

QRadioButton *TRadioGroup::Button(int index) const
{
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

TDisplayLabel::TDisplayLabel(QWidget *parent, const QString &name, const QString &text, int pixelSize)
    : QLabel(text, parent)
{
    setObjectName(name);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::yellow);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, Qt::gray);
    setPalette(pal);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(pixelSize);
    setFont(f);
}

void TDisplayLabel::paintEvent(QPaintEvent *event)
{
    if (!text().contains(QChar('\r'))) {
        QLabel::paintEvent(event);
        return;
    }
    // QLabel draws a carriage return as a blank; draw the lines ourselves.
    QString shown = text();
    // A trailing carriage return is dropped so no empty last line is drawn.
    if (shown.endsWith(QChar('\r')))
        shown.chop(1);
    shown.replace(QChar('\r'), QChar('\n'));
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(contentsRect().adjusted(4, 2, -4, -2), static_cast<int>(alignment()), shown);
}

TSpeedButton::TSpeedButton(QWidget *parent, const QString &name, const QString &caption) : QToolButton(parent)
{
    setObjectName(name);
    setText(caption);
    setCheckable(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void TSpeedButton::SetDown(bool down)
{
    // setChecked emits toggled but not clicked.
    setChecked(down);
}

TBitBtn::TBitBtn(QWidget *parent, const QString &name, const QString &caption) : QPushButton(caption, parent)
{
    setObjectName(name);
}

TUpDown::TUpDown(QWidget *parent, const QString &name, int min, int max, int position, bool wrap,
                 Qt::Orientation orientation)
    : QWidget(parent),
      UpButton(new QToolButton(this)),
      DownButton(new QToolButton(this)),
      min_(min),
      max_(max),
      position_(position),
      wrap_(wrap)
{
    setObjectName(name);
    const bool vertical = orientation == Qt::Vertical;
    UpButton->setArrowType(vertical ? Qt::UpArrow : Qt::RightArrow);
    DownButton->setArrowType(vertical ? Qt::DownArrow : Qt::LeftArrow);
    // Holding an arrow repeats clicked and so keeps stepping.
    UpButton->setAutoRepeat(true);
    DownButton->setAutoRepeat(true);
    QBoxLayout *layout = vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(this))
                                  : static_cast<QBoxLayout *>(new QHBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (vertical) {
        layout->addWidget(UpButton);
        layout->addWidget(DownButton);
    } else {
        // Horizontally, down sits left and up right.
        layout->addWidget(DownButton);
        layout->addWidget(UpButton);
    }
    connect(UpButton, &QToolButton::clicked, this, &TUpDown::StepUp);
    connect(DownButton, &QToolButton::clicked, this, &TUpDown::StepDown);
}

int TUpDown::Position() const
{
    // The associated edit may have been typed into: its text is the position
    // when it is a valid number, brought into range.
    if (associate_) {
        // Text that is not a valid number leaves the last position. position_ is mutable so this
        // const reader can store the clamped value.
        if (auto v = TryStrToInt(Trim(associate_->text().toStdString())))
            position_ = *v < min_ ? min_ : (*v > max_ ? max_ : *v);
    }
    return position_;
}

void TUpDown::SetPosition(int position)
{
    position_ = position < min_ ? min_ : (position > max_ ? max_ : position);
    ShowPosition();
}

void TUpDown::SetAssociate(QLineEdit *edit)
{
    associate_ = edit;
    // The edit shows the position at once.
    ShowPosition();
}

void TUpDown::Step(int delta)
{
    const int current = Position();
    int next = current + delta;
    // With min 0 and max 9 at 9, a step up gives 0 when wrapping and stays 9 otherwise.
    if (next > max_)
        next = wrap_ ? min_ : max_;
    if (next < min_)
        next = wrap_ ? max_ : min_;
    // An unchanged position ends the step without a signal.
    if (next == current)
        return;
    position_ = next;
    ShowPosition();
    emit Click(delta > 0);
}

void TUpDown::ShowPosition()
{
    if (associate_)
        associate_->setText(QString::number(position_));
}

TTrackBar::TTrackBar(QWidget *parent, const QString &name, int min, int max, int position, int tickInterval,
                     QSlider::TickPosition ticks)
    : QSlider(Qt::Horizontal, parent)
{
    setObjectName(name);
    setRange(min, max);
    setValue(position);
    setTickInterval(tickInterval);
    setTickPosition(ticks);
}

THelpBox::THelpBox(QWidget *parent, const QString &name) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    pal.setColor(QPalette::Text, Qt::blue);
    setPalette(pal);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

void THelpBox::SetLines(const QStringList &lines)
{
    setPlainText(lines.join('\n'));
}

QStringList THelpBox::Lines() const
{
    const QString text = toPlainText();
    // An empty text gives an empty list rather than a single empty line.
    return text.isEmpty() ? QStringList() : text.split('\n');
}
