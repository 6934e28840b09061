// Read-only view of a CNC program: line numbers, a fixed-width font, the line
// the machine is on highlighted and kept in view, a selected line that the
// user moves by click and keys, and error and warning marks in the gutter.
//
// The text is one buffer with an index of line starts (TProgramText); only
// the visible lines are decoded, laid out and painted, so a program of a
// million lines loads at once and scrolls smoothly. Each visible line is read
// as UTF-8, or as Latin-1 when it is no valid UTF-8.
#pragma once

#include "program_text.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// A line's bytes as text: UTF-8 when they are valid UTF-8, Latin-1
// otherwise. The view shows this (with tabs and control characters made
// visible), and a search compares against it.
QString DecodeProgramLine(std::string_view bytes);

class TProgramView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class MarkKind : uint8_t { None, Warning, Error };

    explicit TProgramView(QWidget *parent = nullptr);

    // The program to show; the view keeps the buffer (a QByteArray is
    // shared, not copied). Clears the current line, the selection and the
    // marks and shows the first line.
    void setText(QByteArray text);
    void setText(std::string text);
    void setProgramText(TProgramText text);
    const TProgramText &programText() const { return text_; }

    int lineCount() const { return static_cast<int>(text_.LineCount()); }
    // Line n (0-based) as shown, tabs expanded; empty outside the program.
    QString lineText(int n) const;
    // The number shown beside line n: n + 1.
    QString lineNumberText(int n) const;

    // The line the machine is on (-1: none): highlighted and scrolled into
    // view when it leaves it. Cheap when nothing changes.
    void setCurrentLine(int n);
    int currentLine() const { return current_; }

    // The selected line (-1: none). Setting it scrolls it into view but does
    // not emit lineSelected, which only the user's click or key does.
    void setSelectedLine(int n);
    int selectedLine() const { return selected_; }

    void markLine(int n, MarkKind kind);
    MarkKind mark(int n) const;
    void clearMarks();

    // The first line at the top of the view and the number of lines that fit
    // in it completely.
    int firstVisibleLine() const;
    int visibleLineCount() const;
    void scrollToLine(int n);
    // The line under a point of the viewport (-1: below the last line).
    int lineAt(const QPoint &viewportPos) const;
    // Where line n lies in the viewport (empty when it is not on screen).
    QRect lineRect(int n) const;
    // The width of the line-number gutter, mark stripe included.
    int gutterWidth() const;

signals:
    // The user selected line n by click or key.
    void lineSelected(int n);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *e) override;

private:
    void UpdateMetrics();
    void UpdateScrollBars();
    // Scrolls so that line n is visible, with `context` lines around it where
    // the view has room; returns whether it scrolled.
    bool EnsureVisible(int n, int context);
    void SelectByUser(int n);

    TProgramText text_;
    std::map<int, MarkKind> marks_;
    int current_ = -1;
    int selected_ = -1;
    int lineHeight_ = 1;
    int charWidth_ = 1;
    int ascent_ = 0;
    int digits_ = 1;
    // Widest line seen while painting, pixels (tabs make lines wider than
    // their bytes).
    int widestSeen_ = 0;
};
