// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The test bed's SPI bus: a controller in software, bus 0 with two chip
 * selects, each a device the kernel's spidev serves (/dev/spidev0.0 and
 * /dev/spidev0.1). Every byte sent comes back inverted, so a test can tell
 * that a transfer went through the bus; a read alone (nothing sent) gets 0xff.
 */
#include <linux/err.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/spi/spi.h>

static struct platform_device *loop_device;
static struct spi_controller *loop_controller;

static int loop_transfer_one(struct spi_controller *controller, struct spi_device *spi,
			     struct spi_transfer *transfer)
{
	const u8 *sent = transfer->tx_buf;
	u8 *back = transfer->rx_buf;
	unsigned int i;

	if (back)
		for (i = 0; i < transfer->len; i++)
			back[i] = sent ? (u8)~sent[i] : 0xff;
	return 0;
}

static int __init loop_init(void)
{
	/* A driver spidev matches by name: spidev serves no "spidev" device. */
	struct spi_board_info chip = { .modalias = "dh2228fv", .max_speed_hz = 32000000 };
	int status;
	u16 cs;

	loop_device = platform_device_register_simple("hibrix-spi-loop", PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(loop_device))
		return PTR_ERR(loop_device);
	loop_controller = spi_alloc_master(&loop_device->dev, 0);
	if (!loop_controller) {
		platform_device_unregister(loop_device);
		return -ENOMEM;
	}
	loop_controller->bus_num = 0;
	loop_controller->num_chipselect = 2;
	loop_controller->mode_bits = SPI_CPOL | SPI_CPHA | SPI_CS_HIGH | SPI_LSB_FIRST | SPI_3WIRE;
	loop_controller->bits_per_word_mask = SPI_BPW_MASK(8);
	loop_controller->max_speed_hz = 32000000;
	loop_controller->transfer_one = loop_transfer_one;
	status = spi_register_controller(loop_controller);
	if (status) {
		spi_controller_put(loop_controller);
		platform_device_unregister(loop_device);
		return status;
	}
	for (cs = 0; cs < 2; cs++) {
		chip.chip_select = cs;
		if (!spi_new_device(loop_controller, &chip))
			pr_warn("spi-loop: no device at chip select %u\n", cs);
	}
	return 0;
}

static void __exit loop_exit(void)
{
	spi_unregister_controller(loop_controller);
	platform_device_unregister(loop_device);
}

module_init(loop_init);
module_exit(loop_exit);
MODULE_DESCRIPTION("A software SPI bus whose devices answer each byte inverted");
MODULE_LICENSE("Dual MIT/GPL");
