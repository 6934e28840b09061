; Kreise G2 und G3: I und J geben den Mittelpunkt relativ zum Start
G90 F1000
G1 X10 Y0
G2 X0 Y-10 I-10 J0
G3 X10 Y0 I0 J10
G91
G2 X-10 Y10 I-10 J0
G3 X-10 Y-10 I0 J-10
G90
G1 X0 Y10
G2 X0 Y10 I0 J-10
