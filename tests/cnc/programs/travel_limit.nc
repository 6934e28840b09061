; Verfahrgrenze: X steht bei 1000 mm an
G90 F6000
G1 X500
G1 X1200 Y10
G1 X0 Y0
