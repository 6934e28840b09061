; Wörter und G-Nummern, die der Interpreter nicht ausführt
G90 F1000
N10 G1 X5 M3 S1000 T2
G4 P2
G17
G21 X9
M30
G1 X0 D1 E2 H3 K4 L5 O6 P7 Q8 W9
