// Run by the SG_IO tests under the preload library: opens the device, sends COUNT TEST UNIT READY
// commands and ends through exit() with the descriptor still open, as most rippers end.
//   exit_without_release DEVICE COUNT
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = open(argv[1], O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  unsigned char cdb[6] = {};
  for (int i = 0; i < std::atoi(argv[2]); ++i) {
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = sizeof cdb;
    header.cmdp = cdb;
    header.dxfer_direction = SG_DXFER_NONE;
    if (ioctl(fd, SG_IO, &header) != 0) {
      std::perror("SG_IO");
      return 1;
    }
  }
  std::exit(0);  // no close: the library must not lose what the journal still buffers
}
