; Zwei G-Wörter in einem Satz: das letzte gilt
G90 F1000
G91 G1 X5
G1 G91 X7
G1 X3
G0 G1 Y4
G1 G0 Y8
