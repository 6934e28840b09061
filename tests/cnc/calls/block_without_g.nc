; Ein Satz ohne G-Wort fährt nicht: G ist nicht modal
G90 F1000
G1 X10
X20
Y5 F2000
G1 Y6
