; F gilt bis zum nächsten F, auch aus einem Satz ohne G; G0 fährt ohne Vorschub
G90
G1 X10
F500
G1 X20
G0 X0
G1 X5
G1 X10 F1200
G1 X0
G2 X0 Y0 I5 J0
