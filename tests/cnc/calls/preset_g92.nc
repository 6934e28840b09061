; G92 setzt die Position der genannten Achsen, in G90 wie in G91
G90 F1000
G1 X10 Y10
G92 X0
G1 X5
G91
G92 Y-3 Z7
G1 X1 Y1
G92
G90
G92 X1.5 Y-2.25
G1 X0 Y0
