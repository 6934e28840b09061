// The buffer example page: the library's ways of batching register traffic.
// The eight axis positions are read in one of five ways every 500 ms, and a
// linear move of all eight axes is sent in one of seven ways. Every send
// moves by the program-wide distance table, whose signs flip after each
// click, so successive sends go back and forth.
#pragma once

#include "fm_k418.h"
#include "widgets.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>

// The position display: its text holds one value per line, each line ended
// by a carriage return, which it shows as a line break.
class TfmK418Buffer : public TfmK418 {
    Q_OBJECT
public:
    // Creates the four buffers with the handle the page gets now.
    TfmK418Buffer(QWidget *owner, TfmK418::HandleFn onGetHandle);
    // Frees the four buffers before the base sends its restart code.
    ~TfmK418Buffer() override;

    // The position display in the chosen reading way (Timer1, 500 ms).
    void Timer1Timer();
    // Sends the linear move in the chosen way, then flips the table's signs.
    void btnIPLClick();

    // The position text: each value in signed decimal followed by '\r'.
    static QString PositionText(const int32_t (&values)[8]);

    TRadioGroup *rgK418Disp;
    TDisplayLabel *lblPos;
    TRadioGroup *rgK418IPL;
    TBitBtn *btnIPL;
    QTimer *Timer1;

    int32_t DispAppBuffer = 0;
    int32_t DispDllBuffer = 0;
    // Application memory of DispAppBuffer: after a flush the eight positions,
    // two words each, low word first.
    std::array<uint16_t, 16> DispAppData{};
    int32_t IplAppBuffer = 0;
    int32_t IplDllBuffer = 0;
    // Application memory of IplAppBuffer; the page never touches it itself.
    std::array<uint16_t, 200> IplAppData{};

private:
    // Feed, the eight distances and the execute command, on a connection or
    // queued in a command buffer.
    void SendRegisterSequence(int32_t h);
};
