; Bewegungen: Eilgang, Gerade, Kreise, absolut und relativ
G90
G0 X10 Y5

G1 X20 F1000 ; Vorschub 1000 mm/min
G2 X30 Y15 I10 J0
G3 X20 Y25 I-10 J0 (Bogen zurück)
G91
G1 Y-5 Z2 F500
G0 X-10
G90
G1 X0 Y0 Z0 F3000
; eine Zeile mit zwei G-Wörtern: das letzte gilt, G91 wirkt nicht
G91 G1 X5
