; Zahlen: Dezimalpunkt, Vorzeichen, Kleinbuchstaben, Leerzeichen, Rundung auf µm
G90 F1000
G1 X1.5 Y-.5
G1 X+2 Y-0
g1 x3 y4
G 1 X 1 0 Y 2 . 2 5
G1 X1.0004 Y1.0005
G1 X-1.0005 Y0.0004
G1 X007 Y.000
