// The worker's side of the block-area tests: the test program started again as
//
//   <program> --audio-peer <mode> <section> <request> <answer> <owner pid> <control>
//
// It opens the area by its names and answers blocks as block_echo.h says, in
// one of these modes (K: the number of the first block it applies to):
//
//   echo                every block, at once
//   late:K              block K only once <control>.release is set (it sets
//                       <control>.held first); the rest at once
//   hold:K              sets <control>.held at block K and answers nothing more
//   die:K               ends its process at block K, unanswered
//   garbage-<kind>:K    block K answered with a bad answer of <kind> (count-over,
//                       count-huge, count-negative, count-lowest, offset-past,
//                       offset-negative, number-ahead), written past the
//                       peer class as a rogue worker would; the rest echoed
//
// It ends when its owner's process does, or after 60 s without a block.
#pragma once

namespace pendrel::test {

constexpr const char* kPeerSwitch = "--audio-peer";

int runAudioPeer(int argc, char** argv);

} // namespace pendrel::test
