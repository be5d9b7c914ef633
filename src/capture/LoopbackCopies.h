// The kernel hands every frame sent on the loopback interface to a packet socket twice, as it
// goes out and as it comes back in. libpcap passes over the outgoing copy, but the kernel's
// counters behind pcap_stats count both, in its received and in its dropped figure alike: on
// "lo", and on "any" for the loopback's share, a capture would report twice the frames it took
// in and twice those it lost. The kernel is therefore made to leave those copies out before it
// counts anything (and before they take room in its buffer).
#pragma once

#include <pcap/pcap.h>

#include <string>

namespace tarn {

// On "lo" and "any" (the devices where libpcap passes over loopback's outgoing copies), puts a
// check in front of the filter the kernel runs for pcap's socket (the capture filter libpcap set,
// or none) that rejects those copies; other devices are left alone. Call it once the handle is
// active and again after every pcap_setfilter, which replaces the kernel's filter; a filter that
// already starts with the check keeps it as it is. No capability is needed. False with reason
// when the kernel refuses the filter or the capture filter leaves no room for the check.
bool LeaveOutLoopbackCopies(pcap_t* pcap, const std::string& device, std::string& reason);

}  // namespace tarn
