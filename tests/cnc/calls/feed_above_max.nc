; Ein Vorschub über dem Höchstvorschub einer beteiligten Achse
G90
G1 X10 F99999
G1 Y10 F100
G1 X0 Y0 F50000
