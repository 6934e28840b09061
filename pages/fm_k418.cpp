#include "fm_k418.h"

#include "k418.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cstring>
#include <vector>

namespace {

void SetBackground(QLabel *label, const QColor &colour)
{
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, colour);
    label->setPalette(pal);
}

}  // namespace

TfmK418::TfmK418(QWidget *owner, HandleFn onGetHandle)
    : QFrame(owner),
      OnGetHandle(std::move(onGetHandle)),
      Label1(new QLabel(QStringLiteral("Label1"), this)),
      lblIFCErr(new QLabel(QStringLiteral("lblIFCErr"), this)),
      RichEdit1(new THelpBox(this, QStringLiteral("RichEdit1"))),
      Body(new QWidget(this)),
      bodyScroll_(new QScrollArea(this))
{
    setObjectName(QStringLiteral("fmK418"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFixedHeight(20);
    Label1->setFont(BoldFont(font(), 16));
    SetBackground(Label1, Qt::cyan);

    lblIFCErr->setObjectName(QStringLiteral("lblIFCErr"));
    lblIFCErr->setFixedHeight(20);
    lblIFCErr->setFont(BoldFont(font(), 16));
    SetBackground(lblIFCErr, Qt::red);
    lblIFCErr->hide();

    Body->setObjectName(QStringLiteral("Body"));
    // The page's controls scroll where the page area is too small for them,
    // so that no page makes the main window grow.
    bodyScroll_->setObjectName(QStringLiteral("BodyScroll"));
    bodyScroll_->setFrameShape(QFrame::NoFrame);
    bodyScroll_->setWidgetResizable(true);
    bodyScroll_->setWidget(Body);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Label1);
    layout->addWidget(bodyScroll_, 1);
    layout->addWidget(RichEdit1);
    layout->addWidget(lblIFCErr);
    RichEdit1->setFixedHeight(HelpMaxHeight);
    RichEdit1->setAccessibleName(tr("Hilfetext"));
}

TfmK418::~TfmK418()
{
    // The derived page's destructor has already freed its own resources.
    K418Restart(GetControllerHandle(), K418_RESTART_PAGE);
}

void TfmK418::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    FitHelpText();
}

void TfmK418::FitHelpText()
{
    // The controls get the height they ask for (and a horizontal scroll bar
    // when they are wider than the page); the help text takes what is left,
    // between its smallest and largest height. The error bar's place is
    // kept free, so showing it does not make the controls scroll. A page
    // without help lines gives the help box's room to its controls.
    const bool help = !RichEdit1->document()->isEmpty();
    if (RichEdit1->isHidden() == help)
        RichEdit1->setVisible(help);
    if (!help)
        return;
    const QSize need = Body->sizeHint().expandedTo(Body->minimumSizeHint());
    int controls = need.height();
    if (Body->minimumSizeHint().width() > width())
        controls += bodyScroll_->horizontalScrollBar()->sizeHint().height();
    const int left = height() - Label1->height() - lblIFCErr->height() - controls;
    const int box = left < HelpMinHeight ? HelpMinHeight : (left > HelpMaxHeight ? HelpMaxHeight : left);
    if (RichEdit1->height() != box || RichEdit1->minimumHeight() != box)
        RichEdit1->setFixedHeight(box);
}

int32_t TfmK418::GetControllerHandle() const
{
    return OnGetHandle ? OnGetHandle() : -1;
}

void TfmK418::PeriodicRefresh() {}

int32_t TfmK418::ShowInterfaceError(int32_t code)
{
    lblIFCErr->setVisible(code != 0);
    if (code != 0) {
        const int32_t n = K418GetIFCErrString(code, nullptr, 0);
        QString text;
        if (n > 0) {
            std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
            K418GetIFCErrString(code, buf.data(), n);
            text = QString::fromUtf8(buf.data(),
                                     static_cast<qsizetype>(strnlen(buf.data(), static_cast<size_t>(n))));
        } else {
            K418GetIFCErrString(code, nullptr, 0);
        }
        lblIFCErr->setText(text);
    }
    return code;
}

bool TfmK418::FindAxisControl(QObject *&control, const QMetaObject &cls, const QString &prefix,
                              int index) const
{
    control = FindByName(prefix + QString::number(index));
    return control && control->metaObject() == &cls;
}

QObject *TfmK418::FindByName(const QString &name) const
{
    const QString key = name.toLower();
    auto valid = [&](const QPointer<QObject> &o) {
        return o && o->objectName().compare(name, Qt::CaseInsensitive) == 0;
    };
    if (auto it = nameIndex_.constFind(key); it != nameIndex_.constEnd() && valid(*it))
        return *it;
    nameIndex_.clear();
    for (QObject *o : findChildren<QObject *>()) {
        const QString n = o->objectName().toLower();
        if (!n.isEmpty() && !nameIndex_.contains(n))
            nameIndex_.insert(n, o);
    }
    const auto it = nameIndex_.constFind(key);
    return it != nameIndex_.constEnd() && valid(*it) ? it->data() : nullptr;
}

AxisLabels TfmK418::ReadAxisLabels() const
{
    AxisLabels labels;
    std::memset(&labels, ' ', sizeof labels);
    K418GetAxLabels(GetControllerHandle(), &labels);
    return labels;
}
