[playlist]
NumberOfEntries=2
File1=http://radio.example/a
file2 = b.mp3
