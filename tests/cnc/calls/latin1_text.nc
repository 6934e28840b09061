; Latin-1 statt UTF-8: äöü
G90 F1000
G1 X10 (rückwärts)
G1 X0
