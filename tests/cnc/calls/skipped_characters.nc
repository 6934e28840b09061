; Zeichen, die kein Wort beginnen, werden übersprungen
G90 F1000
G1 X1.5.3 Y2
G1 X3 # Y4
G1 X5 %% Y6 $
G1 X7 Y8 äö
