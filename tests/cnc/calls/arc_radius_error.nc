; Start- und Endradius verschieden: die Steuerung weist den Kreis ab
G90 F1000
G1 X10 Y0
G2 X0 Y-12 I-10 J0
G1 X0 Y-10
G3 X30 Y0 I0 J10
G1 X0 Y0
