; Kreise mit R oder ohne I und J: R wirkt nicht, der Mittelpunkt fehlt
G90 F1000
G1 X10 Y0
G2 X0 Y-10 R10
G3 X10 Y0
G2 X0 Y-10 I-10
G3 X10 Y0 J10
