; CR LF als Zeilenende
G90 F1000
G1 X10

G1 Y10 ; Rest
G1 X0 Y0