#include "fm_k418Buffer.h"

#include "apperror.h"
#include "k418.h"
#include "k418codes.h"

#include <QGridLayout>
#include <cstring>

namespace {

// The distances of the linear move, µm, entry i for axis i. One table for the
// whole program run: its signs flip with every send and it keeps them when
// the page is closed and opened again.
int32_t IplDistances[k418::AxisCount] = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000};

constexpr int32_t kIplFeed = 100;
constexpr int kDispWords = 16;
constexpr int kIplWords = 200;

// Eight signed 32-bit values from sixteen 16-bit words, low word first.
void WordsToValues(const uint16_t *words, int32_t (&values)[8])
{
    for (int i = 0; i < k418::AxisCount; ++i) {
        const uint32_t v =
            static_cast<uint32_t>(words[2 * i]) | (static_cast<uint32_t>(words[2 * i + 1]) << 16);
        values[i] = static_cast<int32_t>(v);
    }
}

uint16_t PositionRegister(int axis)
{
    return k418::AxisRegister(axis, K418_AXREG_POSITION);
}

}  // namespace

TfmK418Buffer::TfmK418Buffer(QWidget *owner, TfmK418::HandleFn onGetHandle)
    : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(tr("K418 - Buffer-Demo"));

    rgK418Disp = new TRadioGroup(
        Body, QStringLiteral("rgK418Disp"), tr("Istwert-Anzeige"),
        {tr("...einzeln"), QStringLiteral("...K418GetAxArray"), QStringLiteral("...K418XmtBuffer"),
         tr("...Anwendungs-Buffer"), tr("...DLL-interner Buffer")},
        1);
    rgK418Disp->SetItemIndex(0);

    lblPos = new TDisplayLabel(Body, QStringLiteral("lblPos"), QStringLiteral("lblPos"));
    // Eight lines of the display font, each ended by a carriage return.
    lblPos->setFixedSize(170, 8 * lblPos->fontMetrics().lineSpacing() + 16);
    lblPos->setAlignment(Qt::AlignRight | Qt::AlignTop);

    rgK418IPL = new TRadioGroup(
        Body, QStringLiteral("rgK418IPL"), tr("Linear-Interpolation"),
        {tr("...jeden Befehl einzeln"), QStringLiteral("...K418XmtBuffer"),
         tr("...einzeln, mit Anwendungsbuffer"), tr("...einzeln, mit DLL-internem Buffer"),
         QStringLiteral("...K418DoIPLLin"), tr("...mit Anwendungsbuffer"), tr("...mit DLL-internem Buffer")},
        2);
    rgK418IPL->SetItemIndex(0);

    btnIPL = new TBitBtn(Body, QStringLiteral("btnIPL"), QStringLiteral("btnIPL"));
    connect(btnIPL, &QPushButton::clicked, this, Guard([this] { btnIPLClick(); }));

    auto *grid = new QGridLayout(Body);
    grid->addWidget(rgK418Disp, 0, 0, Qt::AlignTop);
    grid->addWidget(lblPos, 0, 1, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(rgK418IPL, 1, 0, 1, 2, Qt::AlignTop);
    grid->addWidget(btnIPL, 2, 0, Qt::AlignLeft);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(2, 1);

    RichEdit1->SetLines({tr("Beispiel zur Verwendung von Buffern"), tr("Details s. Handbuch K418_DLL.PDF"),
                         tr("bzw. Kommentare im Quelltext")});

    // The buffers belong to the connection the page gets now; the command
    // buffers (mode -1) take queued writes and moves, the position buffers
    // (mode 0) queued reads.
    const int32_t h = GetControllerHandle();
    DispAppBuffer = K418InitBuffer(h, DispAppData.data(), kDispWords, 0);
    DispDllBuffer = K418InitBuffer(h, nullptr, kDispWords, 0);
    IplAppBuffer = K418InitBuffer(h, IplAppData.data(), kIplWords, -1);
    IplDllBuffer = K418InitBuffer(h, nullptr, kIplWords, -1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, Guard([this] { Timer1Timer(); }));
    Timer1->start();
}

TfmK418Buffer::~TfmK418Buffer()
{
    Timer1->stop();
    K418FreeBuffer(DispAppBuffer);
    K418FreeBuffer(DispDllBuffer);
    K418FreeBuffer(IplAppBuffer);
    K418FreeBuffer(IplDllBuffer);
}

QString TfmK418Buffer::PositionText(const int32_t (&values)[8])
{
    QString text;
    for (int32_t v : values) {
        text += QString::number(v);
        text += QChar('\r');
    }
    return text;
}

void TfmK418Buffer::Timer1Timer()
{
    int32_t values[k418::AxisCount] = {};
    switch (rgK418Disp->ItemIndex()) {
        case 0:
            // One register read per axis.
            for (int axis = 0; axis < k418::AxisCount; ++axis)
                K418Read2(GetControllerHandle(), PositionRegister(axis), &values[axis]);
            break;
        case 2: {
            // One word stream: register number and a placeholder per axis; the
            // library replaces the two words by the value read, low word first.
            uint16_t words[kDispWords] = {};
            for (int axis = 0; axis < k418::AxisCount; ++axis) {
                words[2 * axis] = PositionRegister(axis);
                words[2 * axis + 1] = 0;
            }
            K418XmtBuffer(GetControllerHandle(), words, kDispWords);
            WordsToValues(words, values);
            break;
        }
        case 3: {
            // Reads queued in the buffer whose results land in the page's memory.
            int32_t scratch = 0;
            K418ClearBuffer(DispAppBuffer);
            for (int axis = 0; axis < k418::AxisCount; ++axis)
                K418Read2(DispAppBuffer, PositionRegister(axis), &scratch);
            K418FlushBuffer(DispAppBuffer);
            WordsToValues(DispAppData.data(), values);
            break;
        }
        case 4: {
            // Reads queued in a library-internal buffer, then copied out.
            int32_t scratch = 0;
            K418ClearBuffer(DispDllBuffer);
            for (int axis = 0; axis < k418::AxisCount; ++axis)
                K418Read2(DispDllBuffer, PositionRegister(axis), &scratch);
            K418FlushBuffer(DispDllBuffer);
            K418GetBuffer(DispDllBuffer, values, kDispWords, 0);
            break;
        }
        default: {
            // 1, and any other index: one axis-array call.
            AxisArray positions{};
            K418GetAxArray(GetControllerHandle(), K418_SEL_POSITION, &positions);
            std::memcpy(values, positions.Axis, sizeof values);
            break;
        }
    }
    lblPos->setText(PositionText(values));
}

void TfmK418Buffer::SendRegisterSequence(int32_t h)
{
    K418Write2(h, K418_REG_IPL_FEED, kIplFeed);
    for (int axis = 0; axis < k418::AxisCount; ++axis)
        K418Write2(h, k418::AxisRegister(axis, K418_AXREG_IPL_DISTANCE), IplDistances[axis]);
    K418Write0(h, K418_REG_IPL_EXECUTE);
}

void TfmK418Buffer::btnIPLClick()
{
    switch (rgK418IPL->ItemIndex()) {
        case 0:
            SendRegisterSequence(GetControllerHandle());
            break;
        case 1: {
            // Feed (3 words), eight distances (3 words each), execute (1 word).
            constexpr int kWords = 3 + 3 * k418::AxisCount + 1;
            uint16_t words[kWords] = {};
            int w = 0;
            words[w++] = K418_REG_IPL_FEED;
            words[w++] = static_cast<uint16_t>(kIplFeed & 0xFFFF);
            words[w++] = static_cast<uint16_t>(static_cast<uint32_t>(kIplFeed) >> 16);
            for (int axis = 0; axis < k418::AxisCount; ++axis) {
                const auto d = static_cast<uint32_t>(IplDistances[axis]);
                words[w++] = k418::AxisRegister(axis, K418_AXREG_IPL_DISTANCE);
                words[w++] = static_cast<uint16_t>(d & 0xFFFF);
                words[w++] = static_cast<uint16_t>(d >> 16);
            }
            words[w++] = K418_REG_IPL_EXECUTE;
            K418XmtBuffer(GetControllerHandle(), words, kWords);
            break;
        }
        case 2:
        case 3: {
            // The same register sequence queued twice, carried out at the flush.
            const int32_t buffer = rgK418IPL->ItemIndex() == 2 ? IplAppBuffer : IplDllBuffer;
            K418ClearBuffer(buffer);
            SendRegisterSequence(buffer);
            SendRegisterSequence(buffer);
            K418FlushBuffer(buffer);
            break;
        }
        case 4:
            K418DoIPLLin(GetControllerHandle(), k418::AxisCount, IplDistances, kIplFeed, 0);
            break;
        case 5:
        case 6: {
            // The interpolation call queued twice, carried out at the flush.
            const int32_t buffer = rgK418IPL->ItemIndex() == 5 ? IplAppBuffer : IplDllBuffer;
            K418ClearBuffer(buffer);
            K418DoIPLLin(buffer, k418::AxisCount, IplDistances, kIplFeed, 0);
            K418DoIPLLin(buffer, k418::AxisCount, IplDistances, kIplFeed, 0);
            K418FlushBuffer(buffer);
            break;
        }
        default:
            // No method chosen: nothing is sent.
            break;
    }
    // The next send goes back the way this one went.
    for (int32_t &d : IplDistances)
        d = -d;
}
