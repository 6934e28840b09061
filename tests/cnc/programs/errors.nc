; Fehler an bekannten Zeilen
G90 F2000
G1 X10
G2 X20 Y0 I3 J0
G1 X12 Y3

G3 X0 Y0
G1 X0 Y0
