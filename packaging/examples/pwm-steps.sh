#!/bin/sh
# Steps PWM1 from 0 to 1023 and reads the four inputs back after each step. With the board
# simulator (vexo-board --udp 127.0.0.1:5020) and the example vexo-test.ini as
# ~/.config/vexo-test.ini, ADC1 follows PWM1.
set -e
for p in 0 256 512 768 1023; do
    vexo-cli pwm "$p" 0 && echo "$p $(vexo-cli adc)"
done
