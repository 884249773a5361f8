#!/usr/bin/env bash
# Synthesises every sound of the game with sox and encodes it with lame.
#   make-sounds.sh OUT_DIR WORK_DIR
# Effects are short and soft (a click, a thud, little chimes and sweeps); the background tune is a
# 16-second loop in C major (plucked melody over a warm pad and a round bass) that joins seamlessly.
# File names are exactly those of the sound table, blanks included.
set -euo pipefail
out=$1
work=$2
mkdir -p "$out" "$work"
rate=44100

# tone NAME DURATION SYNTH-ARGS... -> $work/NAME.wav (mono, 44.1 kHz)
tone() {
  local name=$1 dur=$2
  shift 2
  sox -q -n -r $rate -c 1 -b 16 "$work/$name.wav" synth "$dur" "$@"
}
# notes NAME TYPE DURATION NOTE... -> one note after another
notes() {
  local name=$1 type=$2 dur=$3
  shift 3
  local parts=() i=0
  for n in "$@"; do
    tone "$name.$i" "$dur" "$type" "$n" fade 0.005 "$dur" "$(awk "BEGIN{print $dur*0.6}")"
    parts+=("$work/$name.$i.wav")
    i=$((i + 1))
  done
  sox -q "${parts[@]}" "$work/$name.wav"
}
# fx OUT-NAME WAV-NAME [EFFECTS...] -> $out/OUT-NAME.mp3, peak-normalised to $level dB (default -3)
fx() {
  local name=$1 src=$2
  shift 2
  sox -q "$work/$src.wav" "$work/$src.final.wav" gain -6 "$@" gain -n "${level:--3}"
  lame --quiet -b 96 "$work/$src.final.wav" "$out/$name.mp3"
}

# Taps and clicks.
tone click 0.07 sine 1400-700 fade 0 0.07 0.05
level=-8 fx button_00 click
tone tick 0.045 triangle 900 fade 0 0.045 0.03
level=-8 fx button_01 tick lowpass 3000
# A piece touching another body: a soft wooden knock.
tone knock 0.16 sine 190-70 fade 0 0.16 0.14
tone knocknoise 0.05 brownnoise fade 0 0.05 0.04
sox -q -m "$work/knock.wav" "$work/knocknoise.wav" "$work/thud.wav"
level=-6 fx cube_00 thud lowpass 1800
# Rows cleared: a bright rising sparkle.
notes sparkle pluck 0.08 E5 G5 C6 E6
fx cube_02 sparkle reverb 30
# Rotation: a short swish.
tone swish 0.12 sine 420-950 fade 0.01 0.12 0.08
fx cube_06 swish
# Results shown: a little fanfare.
notes fanfare pluck 0.14 C5 E5 G5 C6
tone fanfareend 0.5 pluck C6 fade 0 0.5 0.45
sox -q "$work/fanfare.wav" "$work/fanfareend.wav" "$work/results.wav"
fx scenes_04 results reverb 40
# Game start: a quick rising arpeggio.
notes startup triangle 0.07 G4 C5 E5 G5
fx start startup reverb 20
# Achievement: a chime chord.
tone chime 0.9 pluck C6 pluck E6 pluck G6 fade 0 0.9 0.8
fx achievement_00 chime remix - reverb 40
# Coins: the classic two-note coin, softened.
notes coin triangle 0.08 B5 E6
level=-5 fx coin_00 coin lowpass 5000
# Praise tip: three happy notes.
notes praise pluck 0.1 G5 B5 D6
fx praise_00 praise reverb 30
# Items: a magic sweep (swap), a crunch (trash), a restore sweep (undo), a falling end tune.
tone magic 0.45 sine 300-1600 tremolo 18 60 fade 0.02 0.45 0.2
fx tool_01 magic reverb 30
tone crunch1 0.22 pinknoise fade 0 0.22 0.2
fx tool_02_01 crunch1 lowpass 2200 highpass 200
tone crunch2 0.3 brownnoise fade 0 0.3 0.26
tone crunch2b 0.3 sine 160-60 fade 0 0.3 0.25
sox -q -m "$work/crunch2.wav" "$work/crunch2b.wav" "$work/crunch.wav"
fx tool_02_02 crunch lowpass 2500
tone restore 0.4 sine 1500-400 tremolo 12 40 fade 0.02 0.4 0.2
fx tool_03 restore reverb 30
notes ending triangle 0.16 G4 E4 C4
fx tool_04 ending reverb 30
# The menu tree growing: a rising wobble.
tone grow 0.6 sine 200-700 tremolo 9 50 fade 0.02 0.6 0.25
fx tree grow
# Pop-ups.
tone popup 0.13 sine 320-760 fade 0 0.13 0.08
fx pop_level_open popup
tone page 0.2 pinknoise fade 0.02 0.2 0.15
fx pop_level_change page bandpass 1800 1.2q
tone ding 0.5 pluck A5 pluck E6 fade 0 0.5 0.45
fx "pop _rank_open" ding reverb 30
tone gift 0.5 pluck C6 pluck G6 pluck C7 fade 0 0.5 0.45
fx "pop _gift_open" gift reverb 40
notes reward pluck 0.09 C6 E6 G6 C7
fx pop_reward_open reward reverb 40
tone open 0.12 sine 500-900 fade 0 0.12 0.08
fx pop_common_open open
tone close 0.12 sine 900-450 fade 0 0.12 0.08
fx pop_common_close close
tone spring 0.35 sine 300-600 tremolo 22 80 fade 0 0.35 0.3
fx pop_spring spring
tone brand 0.3 triangle 1320 fade 0 0.3 0.28
fx pop_brand brand reverb 20
notes activity pluck 0.08 D5 F#5 A5 D6
fx "pop _activity_open" activity reverb 30

# Background tune: four bars of C - Am - F - G, twice, 120 bpm (a bar = 2 s), 16 s in all.
beat=0.25
melody=(E5 G5 C6 G5  E5 G5 A5 G5  E5 C5 E5 A5  C6 A5 E5 C5
        F5 A5 C6 A5  F5 A5 D6 C6  D5 G5 B5 D6  B5 G5 F5 D5
        E5 G5 C6 G5  E5 G5 A5 G5  A4 C5 E5 A5  C6 E6 C6 A5
        F5 A5 C6 F6  C6 A5 F5 A5  G5 B5 D6 B5  G5 F5 D5 B4)
notes melody pluck $beat "${melody[@]}"
chords=("C4 E4 G4" "A3 C4 E4" "F3 A3 C4" "G3 B3 D4")
bass=(C3 A2 F2 G2)
parts=()
bassparts=()
for rep in 0 1; do
  for i in 0 1 2 3; do
    set -- ${chords[$i]}
    tone "pad.$rep.$i" 2 sine "$1" sine "$2" sine "$3" fade 0.3 2 0.3
    parts+=("$work/pad.$rep.$i.wav")
    tone "bass.$rep.$i" 2 triangle "${bass[$i]}" fade 0.02 2 0.4
    bassparts+=("$work/bass.$rep.$i.wav")
  done
done
sox -q "${parts[@]}" "$work/pad.wav"
sox -q "${bassparts[@]}" "$work/bass.wav"
sox -q -m -v 0.55 "$work/melody.wav" -v 0.25 "$work/pad.wav" -v 0.4 "$work/bass.wav" "$work/tune.wav"
sox -q "$work/tune.wav" "$work/tune.final.wav" lowpass 6000 gain -n -6
lame --quiet -b 128 "$work/tune.final.wav" "$out/scenes_00.mp3"
