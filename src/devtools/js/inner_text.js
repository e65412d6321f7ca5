function () {
    if (!(this instanceof HTMLElement)) {
        throw new Error('Node is not an HTMLElement');
    }
    return this.innerText;
}
