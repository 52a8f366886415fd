// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The test bed's PWM chip: a chip of the kernel's PWM class whose channels
 * drive nothing and record what they were last set to. Each channel K shows
 * it in debugfs as pwm-record/pwmK, one line:
 *   period=NS duty=NS enabled=0|1 polarity=normal|inversed applied=COUNT
 * (COUNT: the settings the chip was given). The chip's channel count is the
 * module parameter `channels` (default 4, as the Pi 5's RP1 has).
 */
#include <linux/debugfs.h>
#include <linux/err.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/pwm.h>
#include <linux/seq_file.h>

#define RECORD_MAX_CHANNELS 16

static unsigned int channels = 4;
module_param(channels, uint, 0444);
MODULE_PARM_DESC(channels, "the chip's channel count (1-16)");

struct record_channel {
	struct pwm_state state;
	unsigned long applied;
};

static struct platform_device *record_device;
static struct pwm_chip record_chip;
static struct record_channel record[RECORD_MAX_CHANNELS];
static DEFINE_MUTEX(record_lock);
static struct dentry *record_dir;

static int record_apply(struct pwm_chip *chip, struct pwm_device *pwm, const struct pwm_state *state)
{
	mutex_lock(&record_lock);
	record[pwm->hwpwm].state = *state;
	record[pwm->hwpwm].applied++;
	mutex_unlock(&record_lock);
	return 0;
}

static int record_get_state(struct pwm_chip *chip, struct pwm_device *pwm, struct pwm_state *state)
{
	mutex_lock(&record_lock);
	*state = record[pwm->hwpwm].state;
	mutex_unlock(&record_lock);
	return 0;
}

static const struct pwm_ops record_ops = {
	.apply = record_apply,
	.get_state = record_get_state,
	.owner = THIS_MODULE,
};

static int record_show(struct seq_file *out, void *unused)
{
	const struct record_channel *channel = out->private;
	struct record_channel now;

	mutex_lock(&record_lock);
	now = *channel;
	mutex_unlock(&record_lock);
	seq_printf(out, "period=%llu duty=%llu enabled=%d polarity=%s applied=%lu\n", now.state.period,
		   now.state.duty_cycle, now.state.enabled ? 1 : 0,
		   now.state.polarity == PWM_POLARITY_INVERSED ? "inversed" : "normal", now.applied);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(record);

static int __init record_init(void)
{
	char name[8];
	unsigned int i;
	int status;

	if (channels < 1 || channels > RECORD_MAX_CHANNELS)
		return -EINVAL;
	record_device = platform_device_register_simple("hibrix-pwm-record", PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(record_device))
		return PTR_ERR(record_device);
	record_chip.dev = &record_device->dev;
	record_chip.ops = &record_ops;
	record_chip.npwm = channels;
	record_chip.base = -1;
	status = pwmchip_add(&record_chip);
	if (status) {
		platform_device_unregister(record_device);
		return status;
	}
	record_dir = debugfs_create_dir("pwm-record", NULL);
	for (i = 0; i < channels; i++) {
		snprintf(name, sizeof(name), "pwm%u", i);
		debugfs_create_file(name, 0444, record_dir, &record[i], &record_fops);
	}
	return 0;
}

static void __exit record_exit(void)
{
	debugfs_remove_recursive(record_dir);
	pwmchip_remove(&record_chip);
	platform_device_unregister(record_device);
}

module_init(record_init);
module_exit(record_exit);
MODULE_DESCRIPTION("A PWM chip whose channels record what they are set to");
MODULE_LICENSE("Dual MIT/GPL");
