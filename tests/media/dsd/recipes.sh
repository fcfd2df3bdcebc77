# DSF and DSDIFF files whose sound chunk is empty: its head is the last 12 bytes of the file, as
# a recorder leaves it when it stops at once. No encoder writes these formats: the bytes are
# written here. Sourced by ../make.sh in this folder.

# le BYTES VALUE: VALUE as BYTES little-endian bytes; be likewise big-endian.
le() { local i; for ((i = 0; i < $1; ++i)); do printf "\\x$(printf %02x $((($2 >> (8 * i)) & 255)))"; done; }
be() { local i; for ((i = $1 - 1; i >= 0; --i)); do printf "\\x$(printf %02x $((($2 >> (8 * i)) & 255)))"; done; }

# DSF: stereo at 2,822,400 Hz, 4096-byte blocks, no samples.
{
  printf 'DSD '; le 8 28; le 8 92; le 8 0
  printf 'fmt '; le 8 52; le 4 1; le 4 0; le 4 2; le 4 2; le 4 2822400; le 4 1; le 8 0
  le 4 4096; le 4 0
  printf 'data'; le 8 12
} >empty.dsf

# DSDIFF 1.5: the same sound, with an empty "DSD " chunk.
{
  printf 'FRM8'; be 8 86; printf 'DSD '
  printf 'FVER'; be 8 4; be 4 0x01050000
  printf 'PROP'; be 8 42; printf 'SND '
  printf 'FS  '; be 8 4; be 4 2822400
  printf 'CHNL'; be 8 10; be 2 2; printf 'SLFTSRGT'
  printf 'DSD '; be 8 0
} >empty.dff
