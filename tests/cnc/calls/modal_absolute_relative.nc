; G90 und G91 gelten bis zum nächsten; ein Programm beginnt relativ
G1 X1 Y1 F100
G90
G1 X10 Y5
G1 X20
G91
G1 X-5
G1 Y2
G90
G0 X0 Y0
